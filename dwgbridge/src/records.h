// The exchange records: one class per record type, each reading and writing
// itself through a RecordStream in the exchange file's fixed little-endian
// layout (a header, then a payload whose size is patched in after it is
// written). Reading is forward compatible: unknown types and payload bytes a
// class does not know are skipped by the payload size, and fields a shorter
// payload lacks keep their reset values. Every length and count read from a
// file is bounded by the bytes that remain, so a hostile file cannot make the
// reader allocate beyond its own size.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/kv_ge.h"

namespace dwgbridge {

class RecordStream;
class PayloadReader;
class PayloadWriter;

enum RecordType : std::uint32_t {
  kPolylineRecord = 2,
  kShellRecord = 4,
  kEllipticalArcRecord = 8,
  kTextRecord = 16,
  kColourRecord = 32,
  kCircularArcRecord = 64,
  kLayerRecord = 0x200,
  kFontRecord = 0x400,
  kSplineRecord = 0x2000,
  kShell2Record = 0x8000,
  kCadNodeRecord = 0x10000,
  kPageRecord = 0x80000,
  kUcsRecord = 0x400000,
};

// Where draw paints: device units, y as the device counts it. A surface
// records or renders; records never keep one.
struct DevicePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class DrawingSurface {
 public:
  virtual ~DrawingSurface() = default;
  virtual void polygon(std::span<const DevicePoint> points) = 0;  // filled, closed
  virtual void polyline(std::span<const DevicePoint> points) = 0;
  // Left-aligned at `at`, on a transparent background, in the text colour.
  virtual void text(DevicePoint at, std::u16string_view text) = 0;
  // Sets the text colour and replaces the pen (solid, width 0) and the brush
  // (solid) with ones of this colour.
  virtual void setColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) = 0;
};

class Entity_Base {
 public:
  explicit Entity_Base(std::uint32_t type = 0) : typeCode(type) {}
  // Virtual although records are destroyed through their own class, so a
  // record held by a base pointer (makeRecord) is destroyed whole.
  virtual ~Entity_Base() = default;

  // The four operations below are the ones each record class keeps or
  // replaces; read and write go through readPayload and writePayload.

  // Reads the payload, the header having been read by readHeader; leaves the
  // stream at the payload's end. 1, or 0 when the payload ran past the end of
  // the file or held a malformed nested record.
  virtual int read(RecordStream& stream);
  // Writes header and payload and patches the payload size; 0, writing
  // nothing, for an invalid record; 0 when a write failed.
  virtual int write(RecordStream& stream);
  // Whether the record must not be written; stores its extent.
  virtual bool isInvalid();
  // Paints the record at `scale` device units per drawing unit; answers 1.
  virtual int draw(DrawingSurface& surface, double scale);

  // Reads the header into this record, resetting the fields the header does
  // not hold to their defaults. 1 when header bytes were read; 0 at the end
  // of the file, or when a name is longer than its header or the file.
  int readHeader(RecordStream& stream);
  // Copies the header fields read by readHeader, except the type code, the
  // header size and the payload start, from `from`.
  void copyHeader(const Entity_Base& from);
  // Moves the stream to the end of this record's payload.
  void skipPayload(RecordStream& stream);
  // Fills in the payload size of the record just written; 1, or 0 when the
  // file refused the write.
  int patchPayloadSize(RecordStream& stream);

  std::uint32_t typeCode;
  double extent = 0.0;
  std::int32_t layerHandle = -1;
  std::u16string linetype;
  std::uint32_t trueColour = 0xFFFFFFFFu;  // 0xRRGGBB00, all bits set for none
  std::uint32_t colourIndex = 256;         // 256: the layer's colour
  std::int32_t lineWeight = 0;
  std::u16string layerName;
  std::int32_t pageIndex = 0;
  std::uint64_t payloadSize = 0;
  std::uint64_t headerSize = 0;
  std::uint64_t payloadStart = 0;

 protected:
  // Reads the payload as read does, for a record nested `depth` levels
  // inside another.
  int readNested(RecordStream& stream, int depth);
  // Reads the header as readHeader does, within `limit` bytes: nothing at
  // all (kEnd), a name too long for the header or the limit (kMalformed),
  // fields cut by the limit (kShort), or every field the header size holds.
  enum class HeaderRead { kEnd, kMalformed, kShort, kComplete };
  HeaderRead readHeaderWithin(RecordStream& stream, std::uint64_t limit);

 private:
  // The payload fields of each class, in file order; the base has none.
  virtual void readPayload(PayloadReader&) {}
  virtual void writePayload(PayloadWriter&) {}
};

class Entity_Polyline : public Entity_Base {
 public:
  Entity_Polyline() : Entity_Base(kPolylineRecord) {}
  // Writes nothing, answering 0, for a polyline without points.
  int write(RecordStream& stream) override;
  bool isInvalid() override;
  int draw(DrawingSurface& surface, double scale) override;

  std::vector<KvGePoint3d> points;
  std::uint32_t closed = 0;  // 1 closed; the import closes a figure by repeating its first point

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Shell : public Entity_Base {
 public:
  struct Facet {
    KvGePoint3d points[4];
    std::uint8_t validPoints = 3;  // 3 or 4; the points after them are not significant
  };

  Entity_Shell() : Entity_Base(kShellRecord) {}
  bool isInvalid() override;

  std::vector<Facet> facets;

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Elliptical_Arc : public Entity_Base {
 public:
  Entity_Elliptical_Arc() : Entity_Base(kEllipticalArcRecord) {}
  bool isInvalid() override;

  double centreX = 0.0;
  double centreY = 0.0;
  double radius1 = 0.0;
  double radius2 = 0.0;
  double startAngle = 0.0;  // degrees
  double endAngle = 0.0;    // degrees
  double axisAngle = 0.0;   // radians, from the x axis

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Text : public Entity_Base {
 public:
  Entity_Text() : Entity_Base(kTextRecord) {}
  int draw(DrawingSurface& surface, double scale) override;

  KvGePoint3d position;
  std::int32_t roundedHeight = 0;  // the height rounded toward zero
  double rotation = 0.0;           // degrees
  std::int32_t horizontalAlignment = -1;  // -1 left, 0 centre, 1 right
  std::int32_t reserved = 0;
  std::u16string text;
  double height = 1.0;
  std::int32_t verticalAlignment = -1;  // -1 top, 0 middle, 1 bottom
  double factor = 1.0;

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Colour : public Entity_Base {
 public:
  Entity_Colour() : Entity_Base(kColourRecord) {}
  int draw(DrawingSurface& surface, double scale) override;

  std::uint32_t colour = 0;  // 0xRRGGBB00

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Circular_Arc : public Entity_Base {
 public:
  Entity_Circular_Arc() : Entity_Base(kCircularArcRecord) {}
  bool isInvalid() override;

  KvGePoint3d centre;
  KvGePoint3d start;
  KvGePoint3d middle;  // a point of the arc between start and end
  KvGePoint3d end;
  std::uint32_t flag = 1;  // 1: the arc through start, middle and end

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Layer : public Entity_Base {
 public:
  Entity_Layer() : Entity_Base(kLayerRecord) {}
  bool isInvalid() override;

  std::u16string name;
  std::uint32_t handle = 0;  // low 32 bits of the layer's database handle

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Font : public Entity_Base {
 public:
  Entity_Font() : Entity_Base(kFontRecord) {}
  bool isInvalid() override;

  std::u16string name;
  std::vector<std::uint8_t> data;

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Spline : public Entity_Base {
 public:
  Entity_Spline() : Entity_Base(kSplineRecord) {}
  bool isInvalid() override;

  std::uint32_t degree = 0;
  std::uint32_t rational = 0;
  std::uint32_t closed = 0;
  std::uint32_t periodic = 0;
  std::vector<KvGePoint3d> controlPoints;
  std::vector<double> knots;
  std::vector<double> weights;
  double controlTolerance = 0.0;
  double knotTolerance = 0.0;
  // Set by reading when an array count was out of range, so a spline
  // without weights reads back as invalid.
  std::uint32_t invalid = 0;

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Shell_2 : public Entity_Base {
 public:
  // Children nested deeper than this are not read: the record reads as
  // malformed and the rest of its payload is skipped.
  static constexpr int kMaxNesting = 32;

  Entity_Shell_2() : Entity_Base(kShell2Record) {}

  std::vector<KvGePoint3d> points;
  // Each face: its vertex count, then that many point indexes from 0.
  std::vector<std::uint32_t> faces;
  // Parallel to faces: non-zero at a vertex makes the edge from it visible.
  std::vector<std::uint32_t> visibility;
  std::vector<std::uint16_t> values;  // the estimating application's own
  std::vector<Entity_Shell_2> children;

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_CadNode : public Entity_Base {
 public:
  Entity_CadNode() : Entity_Base(kCadNodeRecord) {}

  KvGePoint3d origin;
  KvGePoint3d firstDirection;  // unit vectors; all three zero in a snap-point node
  KvGePoint3d normal;
  KvGePoint3d secondDirection;
  double width = 0.0;
  double depth = 0.0;
  std::int32_t shape = 0;  // 1 rectangular, 2 round, 3 oval, -1 snap point

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

class Entity_Page : public Entity_Base {
 public:
  Entity_Page() : Entity_Base(kPageRecord) {}
  bool isInvalid() override;

  std::u16string name;
  float scale1 = 1.0f;
  float scale2 = 1.0f;

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

// A 4 × 4 matrix of doubles, identity when made.
class Entity_Matrix {
 public:
  double matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// The drawing's user coordinate system: the host's matrix transposed, as the
// file stores it row by row.
class Entity_UCS : public Entity_Matrix, public Entity_Base {
 public:
  Entity_UCS() : Entity_Base(kUcsRecord) {}
  bool isInvalid() override;

 private:
  void readPayload(PayloadReader& in) override;
  void writePayload(PayloadWriter& out) override;
};

// A fresh record of the class for `typeCode`; a plain Entity_Base, which
// skips its payload, for a type code no class handles.
std::unique_ptr<Entity_Base> makeRecord(std::uint32_t typeCode);

}  // namespace dwgbridge
