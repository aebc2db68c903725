/*
 * Turns records into the bytes of the exchange file and back, each one a sized header followed by
 * the payload of its kind. Entity_Base drives both directions: writing checks the record, writes
 * the header with a zero payload size, lets the kind write its fields and then patches the size
 * in; reading takes the header first, then the payload inside its declared size. The stream's
 * position is the state they share, so header, payload and nested children must be taken in file
 * order. Array and text sizes from the file are checked against the bytes left before memory is
 * taken for them.
 */
#include "records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "record_stream.h"

namespace dwgbridge {
namespace {

// Larger counts read as 0: the file's rule for array counts.
constexpr std::uint32_t kMaxCount = 999999;
// A record whose extent is beyond the single-precision range is not written.
constexpr double kLargestExtent = std::numeric_limits<float>::max();
// As an extent it fails the comparison in Entity_Base::isInvalid, so a record that carries it is
// not written.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
// Header bytes after the header-size field besides the two names.
constexpr std::uint64_t kFixedHeaderBytes = 40;
// The header of a record with both names empty, the smallest a writer makes.
constexpr std::uint64_t kSmallestWrittenHeader = kFixedHeaderBytes + 2 + 2;
constexpr std::uint64_t kPointBytes = 24;
// Four points of 24 bytes, one byte for the valid-point count and the padding: 96 + 1 + 7.
constexpr std::uint64_t kFacetBytes = 104;
constexpr std::uint64_t kFacetPaddingBytes = 7;

// Gives the unsigned integer as wide as a field, so doubles and signed values can be shifted as
// plain bits. The general template has no body: a field of another width does not compile.
template <std::size_t Size> struct UnsignedOfSize;
template <> struct UnsignedOfSize<1> { using type = std::uint8_t; };
template <> struct UnsignedOfSize<2> { using type = std::uint16_t; };
template <> struct UnsignedOfSize<4> { using type = std::uint32_t; };
template <> struct UnsignedOfSize<8> { using type = std::uint64_t; };

// Shifting instead of copying memory makes the file the same whatever the host's byte order: the
// 32-bit value 0x01020304 becomes the bytes 04 03 02 01. The bit cast keeps a double's exact
// pattern.
template <class T> std::array<std::byte, sizeof(T)> toLittleEndian(T value) {
  const auto bits = std::bit_cast<typename UnsignedOfSize<sizeof(T)>::type>(value);
  std::array<std::byte, sizeof(T)> bytes;
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::byte>(bits >> (8 * i));
  return bytes;
}

template <class T> T fromLittleEndian(const std::array<std::byte, sizeof(T)>& bytes) {
  typename UnsignedOfSize<sizeof(T)>::type bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // The inner cast widens the byte before the shift, so the upper bytes of an 8-byte value are
    // not lost; the outer one brings narrow types back from the int they are promoted to.
    bits |= static_cast<decltype(bits)>(static_cast<decltype(bits)>(bytes[i]) << (8 * i));
  }
  return std::bit_cast<T>(bits);
}

// Sizes read from a file can be close to the 64-bit limit; a sum that wrapped would look like a
// small offset and pass the checks made with it.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// Device units from drawing units: truncated toward zero, and held inside the
// device's integer range so a far-off point cannot overflow the conversion.
std::int32_t deviceUnits(double value, double scale) {
  const double scaled = value * scale;
  // clamp hands a NaN through unchanged, and converting one to an integer is undefined.
  if (std::isnan(scaled)) return 0;
  return static_cast<std::int32_t>(std::clamp(scaled, double{std::numeric_limits<std::int32_t>::min()},
                                              double{std::numeric_limits<std::int32_t>::max()}));
}

// The largest per-axis spread of the points, from running bounds that start
// at the 32-bit integer limits; not a number when a coordinate is not finite,
// so such a record counts as invalid.
class PointExtent {
 public:
  void add(const KvGePoint3d& point) {
    const double coordinates[3] = {point.x, point.y, point.z};
    for (int axis = 0; axis < 3; ++axis) {
      // Noted apart from the bounds because std::max and std::min, called in this order, would
      // drop a NaN without a trace.
      if (!std::isfinite(coordinates[axis])) finite_ = false;
      max_[axis] = std::max(max_[axis], coordinates[axis]);
      min_[axis] = std::min(min_[axis], coordinates[axis]);
    }
  }
  double extent() const {
    if (!finite_) return kNotANumber;
    // Without a point this is -2147483648 - 2147483647 = -4294967295, whose magnitude
    // Entity_Base::isInvalid lets through; a kind that must not be empty has to test for that
    // itself.
    return std::max({max_[0] - min_[0], max_[1] - min_[1], max_[2] - min_[2]});
  }

 private:
  double max_[3] = {-2147483648.0, -2147483648.0, -2147483648.0};
  double min_[3] = {2147483647.0, 2147483647.0, 2147483647.0};
  bool finite_ = true;
};

// The larger of two values, not a number when either is.
double largerOf(double a, double b) {
  // std::max answers its first argument when the comparison fails, so a NaN in `b` would otherwise
  // be lost.
  if (std::isnan(a) || std::isnan(b)) return kNotANumber;
  return std::max(a, b);
}

}  // namespace

// Writes fields in file order; after the first failed write nothing more is
// written and ok() stays false.
class PayloadWriter {
 public:
  explicit PayloadWriter(RecordStream& stream) : stream_(stream) {}

  RecordStream& stream() { return stream_; }
  bool ok() const { return ok_; }
  // For a failure the stream does not know of, such as a nested record that was not written; the
  // enclosing write then answers 0 too.
  void fail() { ok_ = false; }

  // The width of T is the width in the file, so the declared type of a record's member is part of
  // the format: changing it moves every field after it.
  template <class T> void value(T value) {
    const auto bytes = toLittleEndian(value);
    raw(bytes.data(), bytes.size());
  }
  void point(const KvGePoint3d& point) {
    value(point.x);
    value(point.y);
    value(point.z);
  }
  // Counts take four bytes in the file, whatever the width of size_t on the host.
  void count(std::size_t count) { value(static_cast<std::uint32_t>(count)); }
  // The characters and a terminating 0.
  void characters(std::u16string_view text) {
    for (char16_t unit : text) value(static_cast<std::uint16_t>(unit));
    value(std::uint16_t{0});
  }
  // The count leaves out the terminator: "AB" is stored as the count 2 and then three 16-bit
  // units, 10 bytes in all.
  void countedText(std::u16string_view text) {
    count(text.size());
    characters(text);
  }
  void zeros(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) value(std::uint8_t{0});
  }
  void raw(const void* bytes, std::size_t count) {
    // Testing ok_ first lets the writePayload methods write field after field without looking at
    // each result; write asks once at the end.
    if (ok_ && stream_.writeBytes(bytes, count) == 0) ok_ = false;
  }

 private:
  RecordStream& stream_;
  bool ok_ = true;
};

// Reads payload fields in file order while they fit whole in the rest of the
// payload. A text or an array is one field, taken whole or not at all. The
// first field that does not fit ends the payload: it and every later field
// keep their reset values, so no field is read out of another field's bytes,
// and nothing is allocated beyond what the payload and the file hold.
class PayloadReader {
 public:
  // The end is the declared size or the end of the file, whichever comes first. With 100 bytes
  // declared and 60 left, those 60 are still read, but sound() is false from the start and
  // readNested answers 0.
  PayloadReader(RecordStream& stream, std::uint64_t payloadSize, int depth)
      : stream_(stream),
        end_(saturatingAdd(stream.position(), std::min(payloadSize, stream.remaining()))),
        sound_(payloadSize <= stream.remaining()),
        depth_(depth) {}

  RecordStream& stream() { return stream_; }
  int depth() const { return depth_; }
  // Whether the payload lay in the file and held no malformed nested record.
  bool sound() const { return sound_; }
  // A nested record broke the layout: the rest of the payload is not read.
  void refuse() {
    sound_ = false;
    ended_ = true;
  }
  // Measured from the stream's position instead of a count kept here, so the bytes a nested record
  // takes directly from stream() are included.
  std::uint64_t left() const {
    const std::uint64_t at = stream_.position();
    return at < end_ ? end_ - at : 0;
  }

  template <class T> void value(T& value) {
    if (!holds(1, sizeof(T))) return;
    std::array<std::byte, sizeof(T)> bytes;
    // holds() has already found room, so a failure here means the file gave fewer bytes than its
    // size promised; the payload is then unsound, not merely short.
    if (stream_.readBytes(bytes.data(), bytes.size()) == 0) return refuse();
    value = fromLittleEndian<T>(bytes);
  }
  void point(KvGePoint3d& point) {
    // Tested for all 24 bytes at once, so a payload that ends inside a point does not replace only
    // some of its coordinates.
    if (!holds(1, kPointBytes)) return;
    value(point.x);
    value(point.y);
    value(point.z);
  }
  // An array count: 0 when it is not read or lies outside 1 to kMaxCount.
  std::uint32_t count(bool* inRange = nullptr) {
    // A count out of range still uses up its four bytes, and reading goes on behind them as for an
    // empty array: 999999 is accepted, 1000000 gives 0. `inRange` lets a caller treat such a count
    // as an error.
    std::uint32_t count = 0;
    value(count);
    const bool valid = count >= 1 && count <= kMaxCount;
    if (inRange != nullptr) *inRange = valid;
    return valid ? count : 0;
  }
  // Whether `count` elements of `size` bytes lie whole in the rest of the
  // payload; when they do not, the payload ends here.
  bool holds(std::uint64_t count, std::uint64_t size) {
    // Dividing avoids the overflow that count * size could have. With 100 bytes left and elements
    // of 24, four fit and five end the payload; a count of 0 fits as long as the payload has not
    // ended.
    if (!ended_ && count <= left() / size) return true;
    ended_ = true;
    return false;
  }
  template <class T> void array(std::vector<T>& items, std::uint64_t count) {
    // Comes before the vector is made, so a large count in a small payload costs no memory. The
    // items are read into a local vector and moved in, and a count of 0 empties the member.
    if (!holds(count, sizeof(T))) return;
    std::vector<T> read(count, T{});
    for (T& item : read) value(item);
    items = std::move(read);
  }
  void points(std::vector<KvGePoint3d>& items, std::uint64_t count) {
    if (!holds(count, kPointBytes)) return;
    std::vector<KvGePoint3d> read(count, KvGePoint3d{});
    for (KvGePoint3d& item : read) point(item);
    items = std::move(read);
  }
  // `length` characters and their terminator; the terminator is dropped.
  void characters(std::u16string& text, std::uint64_t length) {
    // The added unit is the terminator: a length of 3 needs 8 bytes.
    if (!holds(saturatingAdd(length, 1), 2)) return;
    std::u16string read(length, u'\0');
    for (char16_t& unit : read) {
      std::uint16_t value16 = 0;
      value(value16);
      unit = static_cast<char16_t>(value16);
    }
    std::uint16_t terminator = 0;
    value(terminator);
    text = std::move(read);
  }
  // The length is not held to kMaxCount as array counts are; the room left in the payload is its
  // only bound.
  void countedText(std::u16string& text) {
    std::uint32_t length = 0;
    if (!holds(1, sizeof(length))) return;
    value(length);
    characters(text, length);
  }
  void skip(std::uint64_t count) {
    if (holds(count, 1)) stream_.skip(count);
  }

 private:
  RecordStream& stream_;
  std::uint64_t end_;
  bool sound_;
  bool ended_ = false;
  int depth_;
};

namespace {

// Reads header fields within a byte budget (the file, or a parent's payload)
// and counts the bytes used after the header-size field.
class HeaderReader {
 public:
  HeaderReader(RecordStream& stream, std::uint64_t limit)
      : stream_(stream), start_(stream.position()), limit_(limit) {}

  bool malformed() const { return malformed_; }
  // The 8 is the header-size field, which headerSize does not count. Valid only once that field
  // has been read; before that the subtraction would wrap.
  std::uint64_t used() const { return stream_.position() - start_ - 8; }

  template <class T> bool value(T& value) {
    std::array<std::byte, sizeof(T)> bytes;
    // A failed read leaves `value` as it was, which is how header fields that are not there keep
    // their defaults. Nothing here remembers the failure, so the caller has to stop.
    if (sizeof(T) > budget() || stream_.readBytes(bytes.data(), bytes.size()) == 0) return false;
    value = fromLittleEndian<T>(bytes);
    return true;
  }

  // A name's length, then its characters and terminator, all inside the
  // header; a negative length counts as 0. A name that would reach past the
  // header or the budget is malformed, and nothing is allocated for it.
  bool name(std::u16string& name, std::uint64_t headerSize) {
    std::int32_t length = 0;
    if (!value(length)) return false;
    // The terminator is counted, so a length of 3 asks for 4 units, or 8 bytes, and a length of -5
    // for the terminator alone.
    const std::uint64_t units = static_cast<std::uint64_t>(std::max(length, 0)) + 1;
    // The comparison keeps the subtraction from wrapping when the fields so far already reach past
    // the declared header.
    const std::uint64_t inHeader = headerSize > used() ? headerSize - used() : 0;
    if (2 * units > std::min(inHeader, budget())) {
      malformed_ = true;
      return false;
    }
    std::u16string read(units, u'\0');
    for (char16_t& unit : read) {
      std::uint16_t value16 = 0;
      if (!value(value16)) return false;
      unit = static_cast<char16_t>(value16);
    }
    // Drops the terminator, whatever its value.
    read.pop_back();
    name = std::move(read);
    return true;
  }

 private:
  std::uint64_t budget() const {
    const std::uint64_t consumed = stream_.position() - start_;
    return consumed < limit_ ? limit_ - consumed : 0;
  }

  RecordStream& stream_;
  std::uint64_t start_;
  std::uint64_t limit_;
  bool malformed_ = false;
};

}  // namespace

// ---------------------------------------------------------------- Entity_Base

int Entity_Base::read(RecordStream& stream) { return readNested(stream, 0); }

// Needs payloadSize from a header read just before, with the stream at the payload's first byte. A
// payload shorter than the known fields still answers 1 and leaves the rest at their reset values;
// 0 means an unsound payload.
int Entity_Base::readNested(RecordStream& stream, int depth) {
  payloadStart = stream.position();
  PayloadReader in(stream, payloadSize, depth);
  readPayload(in);
  // Brings the stream to the declared end even when the kind read less, so the next record is
  // found behind a longer payload or one that was given up.
  skipPayload(stream);
  return in.sound() ? 1 : 0;
}

int Entity_Base::write(RecordStream& stream) {
  // More than a test: several kinds work out their extent in this call.
  if (isInvalid()) return 0;
  // Both terminators count, the size field itself does not: with linetype "DASHED" and layer "0"
  // this is 40 + 14 + 4 = 58. patchPayloadSize counts back by this number, so kFixedHeaderBytes
  // has to follow any change to the fields below.
  headerSize = kFixedHeaderBytes + 2 * (linetype.size() + 1) + 2 * (layerName.size() + 1);
  PayloadWriter out(stream);
  out.value(headerSize);
  // Holds the place of the payload size, which is known only once the payload is written.
  out.value(std::uint64_t{0});
  out.value(typeCode);
  out.value(layerHandle);
  out.value(trueColour);
  out.value(lineWeight);
  out.value(static_cast<std::int32_t>(linetype.size()));
  out.characters(linetype);
  out.value(colourIndex);
  out.value(static_cast<std::int32_t>(layerName.size()));
  out.characters(layerName);
  out.value(pageIndex);
  if (!out.ok()) return 0;
  payloadStart = stream.position();
  writePayload(out);
  // Done even when the payload failed, so that a stream still working gets a size that covers the
  // bytes written.
  const int patched = patchPayloadSize(stream);
  return out.ok() && patched == 1 ? 1 : 0;
}

// Written as a negated comparison so that NaN, for which every comparison is false, counts as
// invalid.
bool Entity_Base::isInvalid() { return !(std::fabs(extent) <= kLargestExtent); }

// A kind without a drawing of its own leaves the surface alone and still answers 1.
int Entity_Base::draw(DrawingSurface&, double) { return 1; }

// A header cut short after its first size field still answers 1, its unread fields at their
// defaults; only the end of the file and a malformed name answer 0.
int Entity_Base::readHeader(RecordStream& stream) {
  const HeaderRead result = readHeaderWithin(stream, stream.remaining());
  return result == HeaderRead::kEnd || result == HeaderRead::kMalformed ? 0 : 1;
}

Entity_Base::HeaderRead Entity_Base::readHeaderWithin(RecordStream& stream, std::uint64_t limit) {
  // Set back first, so an object used for one record after another does not carry fields over from
  // a longer header.
  typeCode = 0;
  layerHandle = -1;
  linetype.clear();
  trueColour = 0xFFFFFFFFu;
  colourIndex = 256;
  lineWeight = 0;
  layerName.clear();
  pageIndex = 0;
  payloadSize = 0;
  headerSize = 0;

  HeaderReader in(stream, limit);
  if (!in.value(headerSize)) return HeaderRead::kEnd;
  if (!in.value(payloadSize)) return HeaderRead::kShort;
  // A header written with fewer fields leaves the later ones at their
  // defaults; bytes beyond the known fields are left for the payload.
  const std::function<bool()> fields[] = {
      [&] { return in.value(typeCode); },
      [&] { return in.value(layerHandle); },
      [&] { return in.value(trueColour); },
      [&] { return in.value(lineWeight); },
      [&] { return in.name(linetype, headerSize); },
      [&] { return in.value(colourIndex); },
      [&] { return in.name(layerName, headerSize); },
      [&] { return in.value(pageIndex); },
  };
  for (const auto& field : fields) {
    // A header size of 8 covers the payload size alone, so the loop ends before the type code and
    // all the fields in the list keep their defaults.
    if (in.used() >= headerSize) return HeaderRead::kComplete;
    if (!field()) return in.malformed() ? HeaderRead::kMalformed : HeaderRead::kShort;
  }
  return HeaderRead::kComplete;
}

// The type code, header size and payload start are not copied: they belong to the target's own
// kind and place in the file.
void Entity_Base::copyHeader(const Entity_Base& from) {
  payloadSize = from.payloadSize;
  extent = from.extent;
  layerHandle = from.layerHandle;
  linetype = from.linetype;
  trueColour = from.trueColour;
  colourIndex = from.colourIndex;
  lineWeight = from.lineWeight;
  layerName = from.layerName;
  pageIndex = from.pageIndex;
}

void Entity_Base::skipPayload(RecordStream& stream) {
  const std::uint64_t end = saturatingAdd(payloadStart, payloadSize);
  // Only moves forward; a stream already at or past the end stays where it is.
  if (stream.position() < end) stream.skip(end - stream.position());
}

int Entity_Base::patchPayloadSize(RecordStream& stream) {
  payloadSize = stream.position() - payloadStart;
  const auto bytes = toLittleEndian(payloadSize);
  // Counting back headerSize bytes from the payload lands just behind the header-size field. For a
  // record at offset 1000 with both names empty, the payload starts at 1000 + 8 + 44 = 1052 and
  // the size is patched at 1008.
  return stream.overwrite(payloadStart - headerSize, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- Polyline

int Entity_Polyline::write(RecordStream& stream) {
  // Turned down here because the extent of no points at all would pass isInvalid.
  if (points.empty()) return 0;
  return Entity_Base::write(stream);
}

bool Entity_Polyline::isInvalid() {
  PointExtent bounds;
  for (const KvGePoint3d& point : points) bounds.add(point);
  extent = bounds.extent();
  return Entity_Base::isInvalid();
}

int Entity_Polyline::draw(DrawingSurface& surface, double scale) {
  std::vector<DevicePoint> device;
  device.reserve(points.size());
  for (const KvGePoint3d& point : points) {
    // Drawn from above: z is not used.
    device.push_back({deviceUnits(point.x, scale), deviceUnits(point.y, scale)});
  }
  if (closed != 0) {
    surface.polygon(device);
  } else {
    surface.polyline(device);
  }
  return 1;
}

void Entity_Polyline::readPayload(PayloadReader& in) {
  in.points(points, in.count());
  in.value(closed);
}

void Entity_Polyline::writePayload(PayloadWriter& out) {
  out.count(points.size());
  for (const KvGePoint3d& point : points) out.point(point);
  out.value(closed);
}

// ---------------------------------------------------------------- Shell

bool Entity_Shell::isInvalid() {
  PointExtent bounds;
  for (const Facet& facet : facets) {
    // Only the points in use count toward the extent, so whatever the others hold cannot make the
    // shell invalid. The limit of 4 keeps a larger stored number inside the array.
    const int valid = std::min<int>(facet.validPoints, 4);
    for (int i = 0; i < valid; ++i) bounds.add(facet.points[i]);
  }
  extent = bounds.extent();
  return Entity_Base::isInvalid();
}

void Entity_Shell::readPayload(PayloadReader& in) {
  const std::uint32_t count = in.count();
  // Checks the whole array before it is allocated: 5 facets need 520 bytes. When they do not fit,
  // the facets the record had are kept.
  if (!in.holds(count, kFacetBytes)) return;
  std::vector<Facet> read(count, Facet{});
  for (Facet& facet : read) {
    for (KvGePoint3d& point : facet.points) in.point(point);
    in.value(facet.validPoints);
    in.skip(kFacetPaddingBytes);
  }
  facets = std::move(read);
}

void Entity_Shell::writePayload(PayloadWriter& out) {
  out.count(facets.size());
  for (const Facet& facet : facets) {
    // All the points are written, also those past validPoints, because the reader counts on a
    // fixed 104 bytes per facet.
    for (const KvGePoint3d& point : facet.points) out.point(point);
    out.value(facet.validPoints);
    out.zeros(kFacetPaddingBytes);
  }
}

// ---------------------------------------------------------------- Elliptical arc

bool Entity_Elliptical_Arc::isInvalid() {
  // Only the radii are tested, not the centre: radii 5 and 8 give an extent of 8.
  extent = largerOf(radius1, radius2);
  return Entity_Base::isInvalid();
}

void Entity_Elliptical_Arc::readPayload(PayloadReader& in) {
  // The order of this list is the order in the file; writePayload has to keep the same one.
  for (double* field : {&centreX, &centreY, &radius1, &radius2, &startAngle, &endAngle, &axisAngle}) {
    in.value(*field);
  }
}

void Entity_Elliptical_Arc::writePayload(PayloadWriter& out) {
  for (double field : {centreX, centreY, radius1, radius2, startAngle, endAngle, axisAngle}) {
    out.value(field);
  }
}

// ---------------------------------------------------------------- Text

int Entity_Text::draw(DrawingSurface& surface, double scale) {
  surface.text({deviceUnits(position.x, scale), deviceUnits(position.y, scale)}, text);
  return 1;
}

void Entity_Text::readPayload(PayloadReader& in) {
  in.point(position);
  // The length stands four fields ahead of its characters, so it is kept until they are reached.
  // Should the payload end in between, the text keeps its reset value.
  std::uint32_t length = 0;
  in.value(length);
  in.value(roundedHeight);
  in.value(rotation);
  in.value(horizontalAlignment);
  in.value(reserved);
  in.characters(text, length);
  in.value(height);
  in.value(verticalAlignment);
  in.value(factor);
}

void Entity_Text::writePayload(PayloadWriter& out) {
  out.point(position);
  out.count(text.size());
  out.value(roundedHeight);
  out.value(rotation);
  out.value(horizontalAlignment);
  out.value(reserved);
  out.characters(text);
  out.value(height);
  out.value(verticalAlignment);
  out.value(factor);
}

// ---------------------------------------------------------------- Colour

int Entity_Colour::draw(DrawingSurface& surface, double) {
  // Passes the three upper bytes from the top down and leaves out the lowest: 0x11223344 gives
  // 0x11, 0x22 and 0x33.
  surface.setColour(static_cast<std::uint8_t>(colour >> 24), static_cast<std::uint8_t>(colour >> 16),
                    static_cast<std::uint8_t>(colour >> 8));
  return 1;
}

void Entity_Colour::readPayload(PayloadReader& in) { in.value(colour); }

void Entity_Colour::writePayload(PayloadWriter& out) { out.value(colour); }

// ---------------------------------------------------------------- Circular arc

bool Entity_Circular_Arc::isInvalid() {
  // The largest distance between the two ends along one axis; centre and middle do not count. From
  // (0,0,0) to (3,4,0) it is 4, and an arc whose ends meet has 0 and is valid.
  extent = largerOf(std::fabs(start.x - end.x),
                    largerOf(std::fabs(start.y - end.y), std::fabs(start.z - end.z)));
  return Entity_Base::isInvalid();
}

void Entity_Circular_Arc::readPayload(PayloadReader& in) {
  for (KvGePoint3d* point : {&centre, &start, &middle, &end}) in.point(*point);
  in.value(flag);
}

void Entity_Circular_Arc::writePayload(PayloadWriter& out) {
  for (const KvGePoint3d* point : {&centre, &start, &middle, &end}) out.point(*point);
  out.value(flag);
}

// ---------------------------------------------------------------- Layer

bool Entity_Layer::isInvalid() { return false; }

void Entity_Layer::readPayload(PayloadReader& in) {
  in.countedText(name);
  in.value(handle);
}

void Entity_Layer::writePayload(PayloadWriter& out) {
  out.countedText(name);
  out.value(handle);
}

// ---------------------------------------------------------------- Font

bool Entity_Font::isInvalid() { return false; }

void Entity_Font::readPayload(PayloadReader& in) {
  in.countedText(name);
  std::uint64_t size = 0;
  in.value(size);
  // A size above kMaxCount leaves the data empty, and skipPayload then steps over the bytes.
  in.array(data, size <= kMaxCount ? size : 0);
}

void Entity_Font::writePayload(PayloadWriter& out) {
  out.countedText(name);
  out.value(std::uint64_t{data.size()});
  // Single bytes have no byte order, so they can go out in one call.
  out.raw(data.data(), data.size());
}

// ---------------------------------------------------------------- Spline

bool Entity_Spline::isInvalid() { return invalid != 0; }

void Entity_Spline::readPayload(PayloadReader& in) {
  for (std::uint32_t* field : {&degree, &rational, &closed, &periodic}) in.value(*field);
  bool pointsCounted = false, knotsCounted = false, weightsCounted = false;
  in.points(controlPoints, in.count(&pointsCounted));
  in.array(knots, in.count(&knotsCounted));
  in.array(weights, in.count(&weightsCounted));
  in.value(controlTolerance);
  in.value(knotTolerance);
  in.value(invalid);
  // A count that is zero, too large or not read marks the spline invalid even if the file stores
  // 0, so one stored without weights comes back invalid. isInvalid then keeps it from being
  // written again.
  if (!(pointsCounted && knotsCounted && weightsCounted) && invalid == 0) invalid = 1;
}

void Entity_Spline::writePayload(PayloadWriter& out) {
  for (std::uint32_t field : {degree, rational, closed, periodic}) out.value(field);
  out.count(controlPoints.size());
  for (const KvGePoint3d& point : controlPoints) out.point(point);
  out.count(knots.size());
  for (double knot : knots) out.value(knot);
  out.count(weights.size());
  for (double weight : weights) out.value(weight);
  out.value(controlTolerance);
  out.value(knotTolerance);
  out.value(invalid);
}

// ---------------------------------------------------------------- Shell 2

void Entity_Shell_2::readPayload(PayloadReader& in) {
  in.points(points, in.count());
  in.array(faces, in.count());
  in.array(visibility, in.count());
  in.array(values, in.count());
  const std::uint32_t childCount = in.count();
  for (std::uint32_t i = 0; i < childCount; ++i) {
    // Tested before the child's header is read, so a file cannot drive the recursion deeper than
    // kMaxNesting.
    if (in.depth() >= kMaxNesting) return in.refuse();
    // A child is a Shell 2 record whatever type code its header holds, and
    // must lie wholly inside what is left of this payload. A child header
    // shorter than any writer makes is refused: such children would cost far
    // more memory than file bytes.
    Entity_Shell_2 child;
    // left() shrinks as the header is read: the first call bounds the header, the second measures
    // what remains for the child's payload.
    if (child.readHeaderWithin(in.stream(), in.left()) != HeaderRead::kComplete ||
        child.headerSize < kSmallestWrittenHeader || child.payloadSize > in.left()) {
      return in.refuse();
    }
    child.typeCode = kShell2Record;
    const int childRead = child.readNested(in.stream(), in.depth() + 1);
    // Kept before its result is looked at, so a child read in part stays available; the refusal
    // then passes up through every enclosing record.
    children.push_back(std::move(child));
    if (childRead == 0) return in.refuse();
  }
}

void Entity_Shell_2::writePayload(PayloadWriter& out) {
  out.count(points.size());
  for (const KvGePoint3d& point : points) out.point(point);
  out.count(faces.size());
  for (std::uint32_t face : faces) out.value(face);
  out.count(visibility.size());
  for (std::uint32_t visible : visibility) out.value(visible);
  out.count(values.size());
  for (std::uint16_t value : values) out.value(value);
  out.count(children.size());
  for (Entity_Shell_2& child : children) {
    // Each child is a whole record with its own header and patched size. The parent's size is
    // patched after this loop and so covers them all.
    if (child.write(out.stream()) == 0) out.fail();
  }
}

// ---------------------------------------------------------------- CadNode

void Entity_CadNode::readPayload(PayloadReader& in) {
  for (KvGePoint3d* point : {&origin, &firstDirection, &normal, &secondDirection}) in.point(*point);
  in.value(width);
  in.value(depth);
  in.value(shape);
}

void Entity_CadNode::writePayload(PayloadWriter& out) {
  for (const KvGePoint3d* point : {&origin, &firstDirection, &normal, &secondDirection}) {
    out.point(*point);
  }
  out.value(width);
  out.value(depth);
  out.value(shape);
}

// ---------------------------------------------------------------- Page

bool Entity_Page::isInvalid() { return false; }

void Entity_Page::readPayload(PayloadReader& in) {
  in.countedText(name);
  in.value(scale1);
  in.value(scale2);
}

void Entity_Page::writePayload(PayloadWriter& out) {
  out.countedText(name);
  out.value(scale1);
  out.value(scale2);
}

// ---------------------------------------------------------------- UCS

bool Entity_UCS::isInvalid() { return false; }

void Entity_UCS::readPayload(PayloadReader& in) {
  // Stored row by row; if the payload ends early, the remaining cells keep their reset values.
  for (auto& row : matrix) {
    for (double& value : row) in.value(value);
  }
}

void Entity_UCS::writePayload(PayloadWriter& out) {
  for (const auto& row : matrix) {
    for (double value : row) out.value(value);
  }
}

std::unique_ptr<Entity_Base> makeRecord(std::uint32_t typeCode) {
  switch (typeCode) {
    case kPolylineRecord: return std::make_unique<Entity_Polyline>();
    case kShellRecord: return std::make_unique<Entity_Shell>();
    case kEllipticalArcRecord: return std::make_unique<Entity_Elliptical_Arc>();
    case kTextRecord: return std::make_unique<Entity_Text>();
    case kColourRecord: return std::make_unique<Entity_Colour>();
    case kCircularArcRecord: return std::make_unique<Entity_Circular_Arc>();
    case kLayerRecord: return std::make_unique<Entity_Layer>();
    case kFontRecord: return std::make_unique<Entity_Font>();
    case kSplineRecord: return std::make_unique<Entity_Spline>();
    case kShell2Record: return std::make_unique<Entity_Shell_2>();
    case kCadNodeRecord: return std::make_unique<Entity_CadNode>();
    case kPageRecord: return std::make_unique<Entity_Page>();
    case kUcsRecord: return std::make_unique<Entity_UCS>();
    // An unknown code still gives a record, which keeps the code and lets read step over the
    // payload by its declared size.
    default: return std::make_unique<Entity_Base>(typeCode);
  }
}

}  // namespace dwgbridge
