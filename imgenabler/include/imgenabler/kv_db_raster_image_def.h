// Image definitions: the database object that stands for one image file of
// a drawing, kept in the named-objects dictionary entry "KVAD_IMAGE_DICT".
// It holds the file names, the image size, the resolution and whether the
// image is to be loaded; its implementation owns the opened file and the
// decoded image. Like the image entity, the public class is a shell over a
// chain of implementations.
#pragma once

#include <cstdint>
#include <memory>

#include "cadhost/kv_array.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_gi.h"
#include "cadhost/kv_gi_scan_lines.h"
#include "geometry/kv_ge.h"

namespace Pixor {
class Image;
class FileReadDescriptor;
}  // namespace Pixor

class KvDbRasterImageDef;
class KvDbRasterImageDefReactor;

// Points in an image's pixel space: x along a row to the right, y down the
// columns; pixel (i, j) covers (i - 0.5, j - 0.5) to (i + 0.5, j + 0.5).
using KvGePoint2dArray = KvArray<KvGePoint2d>;

// Three operations of the host's imaging services; this module never calls them.
class ImagingServicesImp {
 public:
  ImagingServicesImp() = default;
  ImagingServicesImp(const ImagingServicesImp&) = default;
  ImagingServicesImp& operator=(const ImagingServicesImp&) = default;
  virtual ~ImagingServicesImp();
  virtual void* first() = 0;
  virtual void* second() = 0;
  virtual void* third() = 0;
};

using RasterImageDefReactorCreator = KvDbRasterImageDefReactor* (*)();

// One link of a definition's implementation chain. The base implements
// the chain and forwards the filing to the next link.
class RasterImageDefImp {
 public:
  RasterImageDefImp(KvDbRasterImageDef* owner, RasterImageDefImp* previous, RasterImageDefImp* next);
  RasterImageDefImp(const RasterImageDefImp& other);
  RasterImageDefImp& operator=(const RasterImageDefImp& other);
  virtual ~RasterImageDefImp();

  KvDbRasterImageDef* self() const { return owner_; }
  RasterImageDefImp* prevImageImp() const { return previous_; }
  void setPrevImageImp(RasterImageDefImp* imp) { previous_ = imp; }
  RasterImageDefImp* nextImageImp() const { return next_; }
  void setNextImageImp(RasterImageDefImp* imp) { next_ = imp; }

  virtual void chainDelete();
  virtual const KvChar* id() const = 0;
  // eVetoed when a reactor keeps the image data.
  virtual Kv::ErrorStatus subErase(bool erasing) = 0;
  // The definition's write opening ends.
  virtual void subClose() = 0;
  virtual Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer);
  virtual Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const;
  virtual Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer);
  virtual Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const;
  virtual KvGiSentScanLines* makeScanLines(const KvGiRequestScanLines& request, const KvGeMatrix2d& pixelToScreen,
                                           KvGePoint2dArray* clip, bool draft, bool transparency, double brightness,
                                           double contrast, double fade) = 0;
  virtual Kv::ErrorStatus setSourceFileName(const KvChar* name) = 0;
  virtual Kv::ErrorStatus setActiveFileName(const KvChar* name) = 0;
  virtual KvString searchForActivePath() = 0;
  virtual KvString sourceFileName() const = 0;
  virtual KvString activeFileName() const = 0;
  virtual Kv::ErrorStatus embed() = 0;
  virtual bool isEmbedded() const = 0;
  virtual Kv::ErrorStatus load() = 0;
  virtual Kv::ErrorStatus unload(bool modifyUndo) = 0;
  virtual bool isLoaded() const = 0;
  virtual bool shouldLoad() const = 0;
  virtual KvGeVector2d size() const = 0;
  virtual KvGiImageOrg organization() const = 0;
  virtual int colorDepth() const = 0;
  virtual Kv::ErrorStatus setResolutionMMPerPixel(const KvGeVector2d& resolution) = 0;
  virtual KvGeVector2d resolutionMMPerPixel() const = 0;
  virtual void setResolutionUnits(std::int32_t units) = 0;
  virtual std::int32_t resolutionUnits() const = 0;
  virtual KvString fileType() const = 0;
  virtual int entityCount(bool* locked) const = 0;
  virtual void updateEntities() const = 0;
  virtual Kv::ErrorStatus loadThumbnail(std::uint16_t& width, std::uint16_t& height, const std::uint8_t* palette,
                                        int paletteCount) = 0;
  virtual Kv::ErrorStatus unloadThumbnail() = 0;
  virtual const std::uint8_t* createThumbnailBitmap(const std::uint8_t*& bitmapInfo, std::uint8_t brightness,
                                                    std::uint8_t contrast, std::uint8_t fade) = 0;
  virtual Pixor::Image* imageCopy(bool force) const = 0;
  virtual Pixor::FileReadDescriptor* fileDescCopy() const = 0;
  virtual Kv::ErrorStatus openImage(Pixor::Image*& image) = 0;
  virtual Kv::ErrorStatus closeImage() = 0;
  virtual Kv::ErrorStatus setImage(const Pixor::Image* image, const Pixor::FileReadDescriptor* descriptor,
                                   bool modify) = 0;
  virtual Kv::ErrorStatus setUndoStoreSize(unsigned count) = 0;
  virtual unsigned undoStoreSize() const = 0;
  virtual Kv::ErrorStatus forceImageFileClosed(bool modifyUndo) = 0;
  virtual bool imageModified() const = 0;
  virtual Kv::ErrorStatus setImageModified(bool modified) = 0;

  // Points the file at a new path (the repath of repathImageDef).
  virtual Kv::ErrorStatus assignSourceFile(const KvChar* path, bool search) = 0;

  static RasterImageDefReactorCreator getCreateReactor();
  static void setCreateReactor(RasterImageDefReactorCreator creator);
  // A free dictionary key for a new definition of the file: the file's
  // name (from its path when `fromPath`), repaired to a legal key, with
  // "_1", "_2"... added while the name is taken. eNullPtr for a null
  // dictionary; the copy never writes past `size` units.
  static Kv::ErrorStatus suggestName(const KvDbDictionary* dictionary, const KvChar* fileName, KvChar* buffer,
                                     std::size_t size, bool fromPath);

  // Never set or read here: other modules' imaging services.
  static ImagingServicesImp* mpServices;

 private:
  RasterImageDefImp* previous_;
  RasterImageDefImp* next_;
  KvDbRasterImageDef* owner_;
};

using RasterImageDefImpCreator = RasterImageDefImp* (*)(KvDbRasterImageDef* owner, RasterImageDefImp* previous,
                                                        RasterImageDefImp* next);

class RasterImageDefImpCreateInstanceReactor {
 public:
  RasterImageDefImpCreateInstanceReactor() = default;
  RasterImageDefImpCreateInstanceReactor(const RasterImageDefImpCreateInstanceReactor&) = default;
  RasterImageDefImpCreateInstanceReactor& operator=(const RasterImageDefImpCreateInstanceReactor&) = default;
  virtual ~RasterImageDefImpCreateInstanceReactor();
  virtual void CreateInstanceInvalid(RasterImageDefImpCreator oldCreator, RasterImageDefImpCreator newCreator);
};

class RasterImageDefImpCreatorMgr {
 public:
  RasterImageDefImpCreatorMgr() = default;
  RasterImageDefImpCreatorMgr(const RasterImageDefImpCreatorMgr&) = default;
  RasterImageDefImpCreatorMgr& operator=(const RasterImageDefImpCreatorMgr&) = default;
  virtual ~RasterImageDefImpCreatorMgr();

  static RasterImageDefImpCreator getCreateInstance();
  static void setCreateInstance(RasterImageDefImpCreator creator);
  static void registerReactor(RasterImageDefImpCreateInstanceReactor* reactor);
  static void unregisterReactor(RasterImageDefImpCreateInstanceReactor* reactor);
  static void createInstanceGoingInvalid(RasterImageDefImpCreator oldCreator, RasterImageDefImpCreator newCreator);
  static const KvArray<RasterImageDefImpCreateInstanceReactor*>& reactors();
};

class KvDbRasterImageDef : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRasterImageDef);
  // Units of the resolution (and of the drawing's image sizes).
  enum Units : std::int32_t {
    kNone = 0,
    kMillimeter = 1,
    kCentimeter = 2,
    kMeter = 3,
    kKilometer = 4,
    kInch = 5,
    kFoot = 6,
    kYard = 7,
    kMile = 8,
    kMicroinches = 9,
    kMils = 10,
    kAngstroms = 11,
    kNanometers = 12,
    kMicrons = 13,
    kDecimeters = 14,
    kDekameters = 15,
    kHectometers = 16,
    kGigameters = 17,
    kAstronomical = 18,
    kLightYears = 19,
    kParsecs = 20,
  };

  KvDbRasterImageDef();
  ~KvDbRasterImageDef() override;

  static std::int32_t classVersion() { return 0; }
  static const KvChar* className() { return u"KvDbRasterImageDef"; }
  static const KvChar* dictionaryName() { return u"KVAD_IMAGE_DICT"; }
  // eInvalidInput for a null database; otherwise adds an empty dictionary
  // under "KVAD_IMAGE_DICT" and answers its id.
  static Kv::ErrorStatus createImageDictionary(KvDbDatabase* database, KvDbObjectId& id);
  // The "KVAD_IMAGE_DICT" entry, or the null id.
  static KvDbObjectId imageDictionary(KvDbDatabase* database);
  static Kv::ErrorStatus suggestName(const KvDbDictionary* dictionary, const KvChar* fileName, KvChar* buffer,
                                     std::size_t size);

  RasterImageDefImp* ptrImp() const { return imp_; }
  RasterImageDefImp* setPtrImp(RasterImageDefImp* imp);

  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;

  // Rows of the image for a scan-line request: at once from the decoded
  // image (decoding it first when it must); null, with a decode queued on
  // the workers, when background loading may serve the request; null for
  // a transform that cannot be inverted. The caller frees the answer.
  virtual KvGiSentScanLines* makeScanLines(const KvGiRequestScanLines& request, const KvGeMatrix2d& pixelToScreen,
                                           KvGePoint2dArray* clip, bool draft, bool transparency, double brightness,
                                           double contrast, double fade);
  virtual Kv::ErrorStatus setSourceFileName(const KvChar* name);
  virtual Kv::ErrorStatus setActiveFileName(const KvChar* name);
  virtual KvString searchForActivePath();
  virtual KvString sourceFileName() const;
  virtual KvString activeFileName() const;
  virtual Kv::ErrorStatus embed();
  virtual bool isEmbedded() const;
  virtual Kv::ErrorStatus load();
  virtual Kv::ErrorStatus unload(bool modifyUndo = true);
  virtual bool isLoaded() const;
  virtual bool shouldLoad() const;
  virtual KvGeVector2d size() const;
  virtual KvGiImageOrg organization() const;
  virtual int colorDepth() const;
  virtual Kv::ErrorStatus setResolutionMMPerPixel(const KvGeVector2d& resolution);
  virtual KvGeVector2d resolutionMMPerPixel() const;
  virtual void setResolutionUnits(Units units);
  virtual Units resolutionUnits() const;
  virtual KvString fileType() const;
  virtual int entityCount(bool* locked = nullptr) const;
  virtual void updateEntities() const;
  // A preview of the image of at most width × height pixels (in/out: the
  // preview's size on success), kept until unloadThumbnail. It is made from
  // the decoded image, else from the open file, else from the active file
  // (from the page of a TIFF of several nearest the size asked for), and
  // keeps the shape of the image's pixels when the resolution has units.
  // With a palette of `paletteCount` colours (3 bytes each: blue, green,
  // red) the preview's bitmaps use those colours. eOk; eInvalidInput when
  // the active file does not exist, for a size of 0, or when reading fails;
  // eThumbnailFileNotUsable when the active file cannot be opened or is not
  // accepted; eNothingProduced when no preview could be made;
  // eNotImplementedYet without the image's wrapper.
  virtual Kv::ErrorStatus loadThumbnail(std::uint16_t& width, std::uint16_t& height,
                                        const std::uint8_t* palette = nullptr, int paletteCount = 0);
  // Frees the preview (the object open for write): eOk, eNoThumbnail when
  // there is none, eNotImplementedYet without the image's wrapper.
  virtual Kv::ErrorStatus unloadThumbnail();
  // The preview as a device-independent bitmap for the host's dialogs, with
  // brightness, contrast and fade (0 to 100; 50, 50, 0 change nothing)
  // applied to a preview in colour or grey; a bitonal preview is drawn in
  // the drawing's current colour on black. Answers the pixels (rows bottom
  // up, each padded to 4 bytes) and gives out the info block: a
  // KvPixorDibHeader followed by the palette. Both belong to the definition
  // until the next call or its end. Null without a preview or a wrapper.
  virtual const std::uint8_t* createThumbnailBitmap(const std::uint8_t*& bitmapInfo, std::uint8_t brightness = 50,
                                                    std::uint8_t contrast = 50, std::uint8_t fade = 0);
  virtual Pixor::Image* imageCopy(bool force = true) const;
  virtual Pixor::FileReadDescriptor* fileDescCopy() const;
  virtual Kv::ErrorStatus openImage(Pixor::Image*& image);
  virtual Kv::ErrorStatus closeImage();
  virtual Kv::ErrorStatus setImage(const Pixor::Image* image, const Pixor::FileReadDescriptor* descriptor,
                                   bool modify = true);
  virtual Kv::ErrorStatus setUndoStoreSize(unsigned count = 10);
  virtual unsigned undoStoreSize() const;
  virtual bool imageModified() const;
  virtual Kv::ErrorStatus setImageModified(bool modified);
  Kv::ErrorStatus forceImageFileClosed(bool modifyUndo);

 protected:
  Kv::ErrorStatus subErase(bool erasing) override;
  void subClose() override;

 private:
  RasterImageDefImp* imp_ = nullptr;
};

KvDbRasterImageDef* KvDbRasterImageDefCast(const KvRxObject* object);
