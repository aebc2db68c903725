// The definition shell: every operation forwards to the first
// implementation of the definition's chain.
#include <utility>

#include "imgenabler/kv_db_raster_image_def.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "imp_raster_image_def.h"
#include "module_classes.h"

KVPQV_DEFINE_RX_MEMBERS(KvDbRasterImageDef, kClassRasterImageDef)

KvDbRasterImageDef* KvDbRasterImageDefCast(const KvRxObject* object) { return KvDbRasterImageDef::cast(object); }

ImagingServicesImp::~ImagingServicesImp() = default;
// Static, so one services pointer serves every implementation. It starts null, and code that reads
// it has to allow for that until something is assigned.
ImagingServicesImp* RasterImageDefImp::mpServices = nullptr;

// ---- the implementation base and its creator registry

RasterImageDefImp::RasterImageDefImp(KvDbRasterImageDef* owner, RasterImageDefImp* previous, RasterImageDefImp* next)
    : previous_(previous), next_(next), owner_(owner) {}
// Copying is memberwise: the new object gets the same previous, next and owner pointers as its
// source. Relink the copy before chainDelete is called on it, because the rest of the chain can be
// released through only one of the two.
RasterImageDefImp::RasterImageDefImp(const RasterImageDefImp& other) = default;
RasterImageDefImp& RasterImageDefImp::operator=(const RasterImageDefImp& other) = default;
// Destroying one implementation leaves its neighbours alone; releasing a whole chain is the job of
// chainDelete.
RasterImageDefImp::~RasterImageDefImp() = default;

// Deletes this implementation and all that follow it, last one first: for A, B, C called on A, the
// recursion deletes C, then B, then A. It never looks at previous_, so calling it on B would leave
// A pointing at a deleted object. Start from the head to release everything.
void RasterImageDefImp::chainDelete() {
  if (next_ != nullptr) next_->chainDelete();
  // Cleared before the delete, so the destructor does not see a pointer to the implementation just
  // destroyed.
  next_ = nullptr;
  // The object must have been made with new, and neither this function nor its caller may touch it
  // after this point.
  delete this;
}

// The four filing defaults hand the call to the next implementation and return its status
// unchanged. An implementation that leaves them as they are is therefore transparent: with A
// before B, and only B filing, A returns what B returns. When nobody down the chain files, the
// last one answers eNotImplementedYet.
Kv::ErrorStatus RasterImageDefImp::dwgInFields(KvDbDwgFiler* filer) {
  return next_ != nullptr ? next_->dwgInFields(filer) : Kv::eNotImplementedYet;
}
Kv::ErrorStatus RasterImageDefImp::dwgOutFields(KvDbDwgFiler* filer) const {
  return next_ != nullptr ? next_->dwgOutFields(filer) : Kv::eNotImplementedYet;
}
Kv::ErrorStatus RasterImageDefImp::dxfInFields(KvDbDxfFiler* filer) {
  return next_ != nullptr ? next_->dxfInFields(filer) : Kv::eNotImplementedYet;
}
Kv::ErrorStatus RasterImageDefImp::dxfOutFields(KvDbDxfFiler* filer) const {
  return next_ != nullptr ? next_->dxfOutFields(filer) : Kv::eNotImplementedYet;
}

namespace {

// The default way to make a definition reactor, through its runtime class. The result is null
// while the class has no descriptor, so whoever runs the creator has to check it.
KvDbRasterImageDefReactor* createReactorByClass() {
  KvRxClass* cls = KvDbRasterImageDefReactor::desc();
  return cls != nullptr ? KvDbRasterImageDefReactor::cast(cls->create()) : nullptr;
}

// A function-local static is set up on first use, so the creator is already there when another
// file's static initialiser asks for it. The reference lets the setter write to the same place.
RasterImageDefReactorCreator& currentReactorCreator() {
  static RasterImageDefReactorCreator creator = &createReactorByClass;
  return creator;
}

// Holds the function that the shell's constructor calls to get its first implementation. The
// constructor calls it without a null check, so a null creator must never be stored here.
RasterImageDefImpCreator& currentDefinitionCreator() {
  static RasterImageDefImpCreator creator = &newImpRasterImageDef;
  return creator;
}

// The list holds plain pointers and deletes none of them. A reactor has to be unregistered before
// it is destroyed, or the next notification would call a dead object.
KvArray<RasterImageDefImpCreateInstanceReactor*>& definitionCreatorReactors() {
  static KvArray<RasterImageDefImpCreateInstanceReactor*> reactors;
  return reactors;
}

}  // namespace

RasterImageDefReactorCreator RasterImageDefImp::getCreateReactor() { return currentReactorCreator(); }
void RasterImageDefImp::setCreateReactor(RasterImageDefReactorCreator creator) { currentReactorCreator() = creator; }

RasterImageDefImpCreateInstanceReactor::~RasterImageDefImpCreateInstanceReactor() = default;
// Does nothing by default, so a derived reactor that has no interest in creator changes need not
// override it.
void RasterImageDefImpCreateInstanceReactor::CreateInstanceInvalid(RasterImageDefImpCreator,
                                                                   RasterImageDefImpCreator) {}

RasterImageDefImpCreatorMgr::~RasterImageDefImpCreatorMgr() = default;
RasterImageDefImpCreator RasterImageDefImpCreatorMgr::getCreateInstance() { return currentDefinitionCreator(); }
// Switches the creator without telling the reactors; createInstanceGoingInvalid is the call that
// notifies them. Definitions that already exist keep their implementation, and only those
// constructed later use the new creator.
void RasterImageDefImpCreatorMgr::setCreateInstance(RasterImageDefImpCreator creator) {
  currentDefinitionCreator() = creator;
}

// Null and repeated registrations are ignored. A reactor is thus in the list at most once, is
// notified once per change, and one unregisterReactor call is enough to remove it.
void RasterImageDefImpCreatorMgr::registerReactor(RasterImageDefImpCreateInstanceReactor* reactor) {
  if (reactor != nullptr && !definitionCreatorReactors().contains(reactor)) definitionCreatorReactors().append(reactor);
}

// A reactor that is not in the list gives a negative index, and the call then changes nothing.
void RasterImageDefImpCreatorMgr::unregisterReactor(RasterImageDefImpCreateInstanceReactor* reactor) {
  if (const int at = definitionCreatorReactors().find(reactor); at >= 0) definitionCreatorReactors().removeAt(at);
}

void RasterImageDefImpCreatorMgr::createInstanceGoingInvalid(RasterImageDefImpCreator oldCreator,
                                                             RasterImageDefImpCreator newCreator) {
  // Reactors hear of the change while the old creator may still be the current one. The loop walks
  // the live list, so a callback must not register or unregister reactors.
  for (RasterImageDefImpCreateInstanceReactor* reactor : definitionCreatorReactors()) {
    reactor->CreateInstanceInvalid(oldCreator, newCreator);
  }
  // Replaces the creator only if it is still the one going away. With A current, a change from A
  // to B leaves B; with C current, or set by a reactor during the loop above, C stays.
  if (currentDefinitionCreator() == oldCreator) currentDefinitionCreator() = newCreator;
}

// Returns the live list and not a copy, so later registrations show through the reference.
const KvArray<RasterImageDefImpCreateInstanceReactor*>& RasterImageDefImpCreatorMgr::reactors() {
  return definitionCreatorReactors();
}

// ---- the shell

KvDbRasterImageDef::KvDbRasterImageDef() : imp_(currentDefinitionCreator()(this, nullptr, nullptr)) {}

// The shell owns the chain that starts at imp_. The pointer can be null here if setPtrImp took the
// chain away, and then there is nothing to release.
KvDbRasterImageDef::~KvDbRasterImageDef() {
  if (imp_ != nullptr) imp_->chainDelete();
}

// Swaps the pointer and nothing more: it neither links the new implementation to the old one nor
// deletes anything. The caller receives the old chain and must link it behind the new head or
// release it itself, since the destructor will only reach what imp_ leads to.
RasterImageDefImp* KvDbRasterImageDef::setPtrImp(RasterImageDefImp* imp) { return std::exchange(imp_, imp); }

// From here on the operations use imp_ without a check, so a shell whose implementation was set to
// null must get another before any of them is called.
Kv::ErrorStatus KvDbRasterImageDef::subErase(bool erasing) { return imp_->subErase(erasing); }
void KvDbRasterImageDef::subClose() { imp_->subClose(); }
Kv::ErrorStatus KvDbRasterImageDef::dwgInFields(KvDbDwgFiler* filer) { return imp_->dwgInFields(filer); }
Kv::ErrorStatus KvDbRasterImageDef::dwgOutFields(KvDbDwgFiler* filer) const { return imp_->dwgOutFields(filer); }
Kv::ErrorStatus KvDbRasterImageDef::dxfInFields(KvDbDxfFiler* filer) { return imp_->dxfInFields(filer); }
Kv::ErrorStatus KvDbRasterImageDef::dxfOutFields(KvDbDxfFiler* filer) const { return imp_->dxfOutFields(filer); }
KvGiSentScanLines* KvDbRasterImageDef::makeScanLines(const KvGiRequestScanLines& request,
                                                      const KvGeMatrix2d& pixelToScreen, KvGePoint2dArray* clip,
                                                      bool draft, bool transparency, double brightness,
                                                      double contrast, double fade) {
  return imp_->makeScanLines(request, pixelToScreen, clip, draft, transparency, brightness, contrast, fade);
}
Kv::ErrorStatus KvDbRasterImageDef::setSourceFileName(const KvChar* name) { return imp_->setSourceFileName(name); }
Kv::ErrorStatus KvDbRasterImageDef::setActiveFileName(const KvChar* name) { return imp_->setActiveFileName(name); }
KvString KvDbRasterImageDef::searchForActivePath() { return imp_->searchForActivePath(); }
KvString KvDbRasterImageDef::sourceFileName() const { return imp_->sourceFileName(); }
KvString KvDbRasterImageDef::activeFileName() const { return imp_->activeFileName(); }
Kv::ErrorStatus KvDbRasterImageDef::embed() { return imp_->embed(); }
bool KvDbRasterImageDef::isEmbedded() const { return imp_->isEmbedded(); }
Kv::ErrorStatus KvDbRasterImageDef::load() { return imp_->load(); }
Kv::ErrorStatus KvDbRasterImageDef::unload(bool modifyUndo) { return imp_->unload(modifyUndo); }
bool KvDbRasterImageDef::isLoaded() const { return imp_->isLoaded(); }
bool KvDbRasterImageDef::shouldLoad() const { return imp_->shouldLoad(); }
KvGeVector2d KvDbRasterImageDef::size() const { return imp_->size(); }
KvGiImageOrg KvDbRasterImageDef::organization() const { return imp_->organization(); }
int KvDbRasterImageDef::colorDepth() const { return imp_->colorDepth(); }
Kv::ErrorStatus KvDbRasterImageDef::setResolutionMMPerPixel(const KvGeVector2d& resolution) {
  return imp_->setResolutionMMPerPixel(resolution);
}
KvGeVector2d KvDbRasterImageDef::resolutionMMPerPixel() const { return imp_->resolutionMMPerPixel(); }
void KvDbRasterImageDef::setResolutionUnits(Units units) { imp_->setResolutionUnits(units); }
KvDbRasterImageDef::Units KvDbRasterImageDef::resolutionUnits() const {
  // The implementation's value is converted to the shell's enumeration without a range check.
  return static_cast<Units>(imp_->resolutionUnits());
}
KvString KvDbRasterImageDef::fileType() const { return imp_->fileType(); }
int KvDbRasterImageDef::entityCount(bool* locked) const { return imp_->entityCount(locked); }
void KvDbRasterImageDef::updateEntities() const { imp_->updateEntities(); }
Kv::ErrorStatus KvDbRasterImageDef::loadThumbnail(std::uint16_t& width, std::uint16_t& height,
                                                  const std::uint8_t* palette, int paletteCount) {
  return imp_->loadThumbnail(width, height, palette, paletteCount);
}
Kv::ErrorStatus KvDbRasterImageDef::unloadThumbnail() { return imp_->unloadThumbnail(); }
const std::uint8_t* KvDbRasterImageDef::createThumbnailBitmap(const std::uint8_t*& bitmapInfo, std::uint8_t brightness,
                                                              std::uint8_t contrast, std::uint8_t fade) {
  return imp_->createThumbnailBitmap(bitmapInfo, brightness, contrast, fade);
}
// The pointer is passed on untouched, here and in fileDescCopy, so the implementation decides who
// has to free the result.
Pixor::Image* KvDbRasterImageDef::imageCopy(bool force) const { return imp_->imageCopy(force); }
Pixor::FileReadDescriptor* KvDbRasterImageDef::fileDescCopy() const { return imp_->fileDescCopy(); }
Kv::ErrorStatus KvDbRasterImageDef::openImage(Pixor::Image*& image) { return imp_->openImage(image); }
Kv::ErrorStatus KvDbRasterImageDef::closeImage() { return imp_->closeImage(); }
Kv::ErrorStatus KvDbRasterImageDef::setImage(const Pixor::Image* image, const Pixor::FileReadDescriptor* descriptor,
                                             bool modify) {
  return imp_->setImage(image, descriptor, modify);
}
Kv::ErrorStatus KvDbRasterImageDef::setUndoStoreSize(unsigned count) { return imp_->setUndoStoreSize(count); }
unsigned KvDbRasterImageDef::undoStoreSize() const { return imp_->undoStoreSize(); }
bool KvDbRasterImageDef::imageModified() const { return imp_->imageModified(); }
Kv::ErrorStatus KvDbRasterImageDef::setImageModified(bool modified) { return imp_->setImageModified(modified); }
Kv::ErrorStatus KvDbRasterImageDef::forceImageFileClosed(bool modifyUndo) {
  return imp_->forceImageFileClosed(modifyUndo);
}
