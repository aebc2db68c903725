/*
 * Turns the raw bytes of a binary drawing into checked tables, and after that hands out single
 * objects on demand. DwgFile::open settles the release first, since every bit stream is built with
 * it, then reads the head, whose locators let sectionBytes find the header variables, the classes
 * and the object map. Each stage returns false with a message to stop the chain, and status_
 * carries the code that open gives back. readObject works from what open left behind: objectMap_
 * gives the record's offset and classes_ helps decide whether it is an entity. Small anomalies go
 * to notes_ and do not refuse the file.
 */
#include "dwg/dwg_file.h"

#include <algorithm>
#include <array>

namespace {

// One row per version string. Where read is false the release value is only a filler, because
// dwgCheckRelease returns before copying it.
struct ReleaseRow {
  std::string_view code;
  std::string_view name;
  bool read;
  DwgRelease release;
};
constexpr ReleaseRow kReleases[] = {
    {"AC1009", "R11/R12", false, DwgRelease::kR13}, {"AC1012", "R13", true, DwgRelease::kR13},
    {"AC1014", "R14", true, DwgRelease::kR14},      {"AC1015", "2000", true, DwgRelease::kR2000},
    {"AC1018", "2004", false, DwgRelease::kR2000},  {"AC1021", "2007", false, DwgRelease::kR2000},
    {"AC1024", "2010", false, DwgRelease::kR2000},  {"AC1027", "2013", false, DwgRelease::kR2000},
    {"AC1032", "2018", false, DwgRelease::kR2000},
};

// Needs an exact match of all six characters, so a shorter or empty code finds nothing. The
// pointer leads into the constant table and never goes stale.
const ReleaseRow* releaseRow(std::string_view code) {
  for (const ReleaseRow& row : kReleases) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Sentinels that open and close the sections, as the format fixes them.
constexpr std::array<unsigned char, 16> kHeadEnd = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                                    0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
constexpr std::array<unsigned char, 16> kHeaderStart = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                                        0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr std::array<unsigned char, 16> kHeaderEnd = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                                      0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
constexpr std::array<unsigned char, 16> kClassesStart = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                                         0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
constexpr std::array<unsigned char, 16> kClassesEnd = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                                       0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};

bool sentinelAt(std::string_view bytes, std::size_t offset, const std::array<unsigned char, 16>& sentinel) {
  // The offset is compared first so that the subtraction cannot wrap around for an offset past the
  // end.
  if (offset > bytes.size() || bytes.size() - offset < sentinel.size()) return false;
  // Plain char may be signed: a stored 0xCF would then compare as -49 against 207, so both sides
  // are compared as unsigned bytes.
  return std::equal(sentinel.begin(), sentinel.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// Little-endian, built from the highest byte down: 2C 01 00 00 gives 0x12C, which is 300. There is
// no bounds test here; the caller must know that four bytes lie at the offset.
std::uint32_t rawLong(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Little-endian like rawLong, with the same duty on the caller for two bytes: 98 A5 gives 0xA598.
// The object map stores its shorts the other way round and does not use this.
std::uint16_t rawShort(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

std::string hex(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // The body runs before the test so that zero yields "0" and not an empty text. Digits come
  // lowest first and go in at the front: 0x2F puts down F, then 2 before it.
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// The head's check is mixed with a value that depends on how many locator
// records it covers.
std::uint16_t headCheckMix(std::uint32_t records) {
  switch (records) {
    case 3: return 0xA598;
    case 4: return 0x8101;
    case 5: return 0x3CC4;
    case 6: return 0x8461;
    // XOR with 0 leaves the CRC as it is, so for the other counts readHead admits the stored check
    // is the plain CRC.
    default: return 0;
  }
}

// Offset of the four-byte record count. The two-byte code page number sits directly before it at
// 0x13, and the records start directly after it at byte 25.
constexpr std::size_t kLocatorsAt = 0x15;
// Keeps the size arithmetic in readHead small: with 16 records the locators end at byte 25 + 16 *
// 9 = 169.
constexpr std::uint32_t kMaxLocators = 16;
// Object map sections are cut at this size by every writer; a larger one is damage.
constexpr std::size_t kMaxMapSection = 2040;

}  // namespace

// The CRC starts from 0 here, not from kDwgSectionCrcSeed. The span must stop just before the
// stored check, or the check would be computed over itself.
std::uint16_t dwgHeadCheck(std::string_view headThroughLocators, std::uint32_t locators) {
  return static_cast<std::uint16_t>(dwgCrc16(headThroughLocators, 0) ^ headCheckMix(locators));
}

// Also answers for releases that are known but not read, so a result does not mean the file can be
// opened. The views point into the constant table and stay valid after the call.
std::optional<DwgReleaseName> dwgReleaseOf(std::string_view code) {
  const ReleaseRow* row = releaseRow(code);
  if (row == nullptr) return std::nullopt;
  return DwgReleaseName{row->code, row->name};
}

// Tells a drawing from a text that merely begins with the same letters by looking for a control
// byte in the 128 bytes after the code. "AC1015" followed by a zero byte is binary; followed by a
// line break and printable text it is not. The code is not looked up, so an unknown release still
// counts as binary and is left for dwgCheckRelease to refuse.
bool dwgLooksBinary(std::string_view bytes) {
  if (bytes.size() < 7 || bytes.substr(0, 4) != "AC10") return false;
  for (char ch : bytes.substr(6, 128)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') return true;
  }
  return false;
}

// Writes release only together with eOk, and message only with a refusal. Input shorter than six
// bytes is cut to what there is and ends up as an unknown release.
Kv::ErrorStatus dwgCheckRelease(std::string_view bytes, DwgRelease& release, std::string& message) {
  const std::string_view code = bytes.substr(0, 6);
  const ReleaseRow* row = releaseRow(code);
  if (row == nullptr) {
    message = "the binary drawing's release " + std::string(code) + " is not one this host knows";
    return Kv::eInvalidDwgVersion;
  }
  if (!row->read) {
    message = std::string(row->code) + " (" + std::string(row->name) + ") drawings are not read yet";
    return Kv::eInvalidDwgVersion;
  }
  release = row->release;
  return Kv::eOk;
}

bool dwgIsFixedEntityType(int type) {
  // The gaps matter: 9 and 42 lie between entity types but are not entities, while 41 and 43 are.
  return (type >= 1 && type <= 41 && type != 9) || (type >= 43 && type <= 47) || type == 74 || type == 77 ||
         type == 78;
}

void DwgFile::note(const std::string& text) {
  // The break goes before every note but the first, so the text has no trailing line break and an
  // empty string means no notes.
  if (!notes_.empty()) notes_ += '\n';
  notes_ += text;
}

// 0 and 1 (none, plain ASCII) and 43 (UTF-16, which no text of these
// releases holds) name no byte code page.
std::string_view dwgCodePageName(int number) {
  // The position in the list is the number itself: 30 gives ANSI_1252 and 44 gives ANSI_1258. The
  // empty entries hold places, so removing one would shift all the names after it.
  static constexpr std::string_view kNames[] = {
      "",          "",          "ISO8859-1", "ISO8859-2", "ISO8859-3", "ISO8859-4", "ISO8859-5", "ISO8859-6",
      "ISO8859-7", "ISO8859-8", "ISO8859-9", "DOS437",    "DOS850",    "DOS852",    "DOS855",    "DOS857",
      "DOS860",    "DOS861",    "DOS863",    "DOS864",    "DOS865",    "DOS869",    "DOS932",    "MACINTOSH",
      "BIG5",      "KSC5601",   "JOHAB",     "DOS866",    "ANSI_1250", "ANSI_1251", "ANSI_1252", "GB2312",
      "ANSI_1253", "ANSI_1254", "ANSI_1255", "ANSI_1256", "ANSI_1257", "ANSI_874",  "ANSI_932",  "ANSI_936",
      "ANSI_949",  "ANSI_950",  "ANSI_1361", "",          "ANSI_1258"};
  // The negative test has to come before the cast, which would turn -1 into a huge index.
  if (number < 0 || static_cast<std::size_t>(number) >= std::size(kNames)) return {};
  return kNames[number];
}

// The first class with the number wins if two share it. The pointer leads into classes_ and holds
// only while that vector is not changed. Null is the normal answer for the format's own types, as
// readClasses admits no number below 500.
const DwgClass* DwgFile::classOf(int type) const {
  for (const DwgClass& c : classes_) {
    if (c.number == type) return &c;
  }
  return nullptr;
}

// The order is fixed at the front: the release decides how every stream is read, and readHead must
// fill locators_ before any section can be found.
Kv::ErrorStatus DwgFile::open(std::string_view bytes, std::string& message, const DwgLimits& limits) {
  bytes_ = bytes;
  limits_ = limits;
  status_ = Kv::eOk;
  if (const Kv::ErrorStatus status = dwgCheckRelease(bytes, release_, message); status != Kv::eOk) return status;
  // A view into the caller's bytes, not a copy.
  versionCode_ = bytes.substr(0, 6);
  // Corruption is assumed before the stages run, so a stage that fails only has to set a message.
  // One that stops at a limit overwrites this with eDwgFileTooLarge.
  status_ = Kv::eDwgCorrupt;
  if (!readHead(message) || !readHeaderVariables(message) || !readClasses(message) || !readObjectMap(message)) {
    return status_;
  }
  status_ = Kv::eOk;
  return Kv::eOk;
}

bool DwgFile::readHead(std::string& message) {
  // Covers everything up to the end of the record count, so the code page and the count can be
  // read without further tests.
  if (bytes_.size() < kLocatorsAt + 4) {
    message = "the file ends inside its head";
    return false;
  }
  codePage_ = rawShort(bytes_, 0x13);
  const std::uint32_t count = rawLong(bytes_, kLocatorsAt);
  // The count is bounded before it enters any arithmetic, and before its records are read, since
  // the check that vouches for it can only be located through it.
  if (count == 0 || count > kMaxLocators) {
    message = "the head names " + std::to_string(count) + " section locators";
    return false;
  }
  // Each record takes 9 bytes. With 3 records they end at 25 + 27 = 52, the check fills bytes 52
  // and 53, the sentinel bytes 54 to 69, and the file must hold at least 70 bytes.
  const std::size_t recordsEnd = kLocatorsAt + 4 + std::size_t{count} * 9;
  if (bytes_.size() < recordsEnd + 2 + kHeadEnd.size()) {
    message = "the file ends inside its section locators";
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kLocatorsAt + 4 + std::size_t{i} * 9;
    // A record is one byte of number, four of offset and four of size, packed without padding.
    locators_.push_back({static_cast<std::uint8_t>(bytes_[at]), rawLong(bytes_, at + 1), rawLong(bytes_, at + 5)});
  }
  const std::uint16_t stored = rawShort(bytes_, recordsEnd);
  const std::uint16_t computed = dwgHeadCheck(bytes_.substr(0, recordsEnd), count);
  if (stored != computed) {
    message = "the check of the file head does not match (stored " + hex(stored) + ", computed " + hex(computed) + ")";
    return false;
  }
  if (!sentinelAt(bytes_, recordsEnd + 2, kHeadEnd)) {
    message = "the file head does not end with its sentinel";
    return false;
  }
  // The ranges are judged last, once the check has shown that the locators are as they were
  // written.
  return readSectionLocators(message);
}

// Gives sectionBytes its guarantee: every locator with a size lies wholly in the file. All of them
// are tested, also those whose section is not read here.
bool DwgFile::readSectionLocators(std::string& message) {
  for (const DwgSectionLocator& locator : locators_) {
    if (locator.size == 0) continue;  // an unused record
    // Comparing the size with what is left after the offset avoids a sum of offset and size.
    if (locator.offset > bytes_.size() || bytes_.size() - locator.offset < locator.size) {
      message = "section " + std::to_string(locator.number) + " (" + std::to_string(locator.size) + " bytes at " +
                std::to_string(locator.offset) + ") lies past the end of the file (" + std::to_string(bytes_.size()) +
                " bytes)";
      return false;
    }
  }
  return true;
}

// Takes the first locator with this number and a size. The skip of empty records must match
// readSectionLocators, which leaves their offsets untested; substr relies on that. The name serves
// only the message.
bool DwgFile::sectionBytes(std::uint8_t number, const char* name, std::string_view& body, std::string& message) const {
  for (const DwgSectionLocator& locator : locators_) {
    if (locator.number != number || locator.size == 0) continue;
    body = bytes_.substr(locator.offset, locator.size);
    return true;
  }
  message = std::string("the file has no ") + name + " section";
  return false;
}

// A section framed by sentinels: start sentinel, a raw long size, the data,
// a check of size and data, end sentinel.
namespace {
bool framedData(std::string_view section, const std::array<unsigned char, 16>& start,
                const std::array<unsigned char, 16>& end, const char* name, std::string_view& data,
                std::string& message) {
  // Can come before the length test because sentinelAt checks its own bounds; a section under 16
  // bytes is reported as lacking its sentinel.
  if (!sentinelAt(section, 0, start)) {
    message = std::string("the ") + name + " section does not open with its sentinel";
    return false;
  }
  if (section.size() < 16 + 4 + 2 + 16) {
    message = std::string("the ") + name + " section is too short";
    return false;
  }
  const std::uint32_t size = rawLong(section, 16);
  // The frame itself costs 38 bytes, so a section of 100 bytes has room for 62 of data. A smaller
  // claim is accepted, and the check and end sentinel are then looked for right behind the claimed
  // data.
  if (size > section.size() - (16 + 4 + 2 + 16)) {
    message = std::string("the ") + name + " section claims " + std::to_string(size) + " bytes but holds " +
              std::to_string(section.size() - (16 + 4 + 2 + 16));
    return false;
  }
  const std::uint16_t stored = rawShort(section, 20 + size);
  // The check spans the four size bytes and the data but neither sentinel, hence the start at 16
  // and the length 4 + size.
  const std::uint16_t computed = dwgCrc16(section.substr(16, 4 + size), kDwgSectionCrcSeed);
  if (stored != computed) {
    message = std::string("the check of the ") + name + " section does not match (stored " + hex(stored) +
              ", computed " + hex(computed) + ")";
    return false;
  }
  if (!sentinelAt(section, 22 + size, end)) {
    message = std::string("the ") + name + " section does not end with its sentinel";
    return false;
  }
  // The data is handed out only when the whole frame held; on failure the caller's view is
  // untouched.
  data = section.substr(20, size);
  return true;
}
}  // namespace

bool DwgFile::readClasses(std::string& message) {
  std::string_view section, data;
  if (!sectionBytes(kDwgClassesSection, "classes", section, message) ||
      !framedData(section, kClassesStart, kClassesEnd, "classes", data, message)) {
    return false;
  }
  // Padding to a whole byte is at most 7 bits, which stays under the 13 the loop asks for, so it
  // is never taken for another class.
  DwgBitReader stream(data, release_);
  // The data ends in padding to a whole byte; a class takes at least 13 bits.
  while (stream.remaining() >= 13) {
    // Tested before the next class is read: a section with exactly maxClasses passes, one more is
    // refused.
    if (classes_.size() >= limits_.maxClasses) {
      status_ = Kv::eDwgFileTooLarge;
      message = "the classes section holds more than " + std::to_string(limits_.maxClasses) + " classes";
      return false;
    }
    DwgClass c;
    c.number = stream.readBS();
    c.proxyFlags = stream.readBS();
    c.applicationName = stream.readTV();
    c.cppName = stream.readTV();
    c.recordName = stream.readTV();
    c.wasZombie = stream.readB();
    c.itemClassId = stream.readBS();
    // One test after the last field covers all seven reads. The class is counted from one in the
    // message, hence the added 1.
    if (stream.failed()) {
      message = "class " + std::to_string(classes_.size() + 1) + " of the classes section is cut short";
      return false;
    }
    // readCommonParts asks classOf before it looks at the fixed types, so a class numbered 19,
    // say, would override the format's own type 19.
    if (c.number < 500) {
      message = "class " + c.recordName + " takes the number " + std::to_string(c.number) +
                ", which belongs to the format's own objects";
      return false;
    }
    classes_.push_back(std::move(c));
  }
  return true;
}

// Walks the map part by part: a two-byte size, the entries, a two-byte check. The size counts its
// own two bytes but not the check, so a part takes size + 2 bytes in all.
bool DwgFile::readObjectMap(std::string& message) {
  std::string_view map;
  if (!sectionBytes(kDwgObjectMapSection, "object map", map, message)) return false;
  std::size_t at = 0;
  for (int part = 1;; ++part) {
    // The subtraction cannot wrap: a part is only stepped over after it was found to fit, check
    // included, so at never passes the end.
    if (map.size() - at < 2) {
      message = "the object map ends inside part " + std::to_string(part);
      return false;
    }
    // High byte first, unlike the shorts elsewhere in the file, so rawShort would give the wrong
    // number.
    const std::size_t size = (static_cast<unsigned char>(map[at]) << 8) | static_cast<unsigned char>(map[at + 1]);
    if (size == 2) return true;  // the empty part that closes the map
    // A size below 2 could not even cover its own field and would make size - 2 wrap around
    // further down.
    if (size < 2 || size > kMaxMapSection || map.size() - at < size + 2) {
      message = "part " + std::to_string(part) + " of the object map claims " + std::to_string(size) +
                " bytes, more than it may or the map holds";
      return false;
    }
    const std::uint16_t stored = static_cast<std::uint16_t>((static_cast<unsigned char>(map[at + size]) << 8) |
                                                            static_cast<unsigned char>(map[at + size + 1]));
    // Covers the part's size field as well as its entries.
    const std::uint16_t computed = dwgCrc16(map.substr(at, size), kDwgSectionCrcSeed);
    if (stored != computed) {
      message = "the check of part " + std::to_string(part) + " of the object map does not match";
      return false;
    }
    DwgBitReader pairs(map.substr(at + 2, size - 2), release_);
    // Entries are steps from the one before, and both sums start again at zero in each part. Steps
    // of (1, 100), (1, 50) and (3, -20) give objects 1, 2 and 5 at offsets 100, 150 and 130. The
    // offset step is signed because records need not lie in handle order.
    std::uint64_t handle = 0;
    std::int64_t offset = 0;
    while (pairs.remaining() > 0) {
      const std::uint64_t handleStep = pairs.readUMC();
      const std::int64_t offsetStep = pairs.readMC();
      if (pairs.failed()) {
        message = "part " + std::to_string(part) + " of the object map is cut inside an entry";
        return false;
      }
      // Both sums must move before the entry is judged: the next entry counts from this one even
      // if this one is left out.
      handle += handleStep;
      offset += offsetStep;
      // After this, every offset in objectMap_ lies inside the file, which readObject needs for
      // its subtraction and substr.
      if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes_.size()) {
        note("the object map places object " + hex(handle) + " outside the file; it is left out");
        continue;
      }
      if (objectMap_.size() >= limits_.maxObjects) {
        status_ = Kv::eDwgFileTooLarge;
        message = "the object map lists more than " + std::to_string(limits_.maxObjects) + " objects";
        return false;
      }
      // emplace leaves an existing entry alone, which is what keeps the first place. A repeat with
      // the same offset is harmless and gets no note.
      const auto [entry, added] = objectMap_.emplace(handle, static_cast<std::size_t>(offset));
      if (!added && entry->second != static_cast<std::size_t>(offset)) {
        note("the object map lists object " + hex(handle) + " twice; the first place is kept");
      }
    }
    at += size + 2;
  }
}

// The variables are read in the order the section lays them out; the ones
// the host does not keep are read past by their form.
namespace {
// Passes over values by decoding them, since many forms vary in length and cannot be skipped by a
// fixed number of bits. It holds a reference to the caller's stream, so reads through either
// advance the same position, and the stream must outlive it.
class HeaderWalk {
 public:
  explicit HeaderWalk(DwgBitReader& stream) : s_(stream) {}
  // Only R13, R14 and 2000 get past dwgCheckRelease, so anything but 2000 is one of the two older
  // ones.
  bool before2000() const { return s_.release() != DwgRelease::kR2000; }
  void bits(int count) {
    for (int i = 0; i < count; ++i) s_.readB();
  }
  void shorts(int count) {
    for (int i = 0; i < count; ++i) s_.readBS();
  }
  void doubles(int count) {
    for (int i = 0; i < count; ++i) s_.readBD();
  }
  void longs(int count) {
    for (int i = 0; i < count; ++i) s_.readBL();
  }
  void texts(int count) {
    for (int i = 0; i < count; ++i) s_.readTV();
  }
  void points(int count) {
    for (int i = 0; i < count; ++i) s_.read3BD();
  }
  void raw(int count) {
    for (int i = 0; i < count; ++i) s_.readRC();
  }
  // A handle in the header is absolute: the variables belong to no object.
  std::uint64_t handle() { return dwgResolveHandle(s_.readH(), 0); }
  void handles(int count) {
    for (int i = 0; i < count; ++i) s_.readH();
  }
  DwgBitReader& s_;
};

// Keeps nothing; its one result is the stream standing at the first variable the caller wants. A
// single item too many or too few would shift all that follows. The run of single bits from DIMASO
// to PELLIPSE is 20 long in 2000 and 26 before.
void readDrawingSettings(HeaderWalk& w) {
  w.doubles(4);
  w.texts(4);
  w.longs(2);
  if (w.before2000()) {
    w.shorts(1);
    w.handles(1);  // the current viewport entity
  }
  w.bits(2);  // DIMASO, DIMSHO
  if (w.before2000()) w.bits(1);  // DIMSAV
  w.bits(7);  // PLINEGEN to LIMCHECK
  if (w.before2000()) w.bits(1);  // BLIPMODE
  w.bits(4);  // USRTIMER, SKPOLY, ANGDIR, SPLFRAME
  if (w.before2000()) w.bits(2);  // ATTREQ, ATTDIA
  w.bits(2);  // MIRRTEXT, WORLDVIEW
  if (w.before2000()) w.bits(1);  // WIREFRAME
  w.bits(3);  // TILEMODE, PLIMCHECK, VISRETAIN
  if (w.before2000()) w.bits(1);  // DELOBJ
  w.bits(2);  // DISPSILH, PELLIPSE
  w.shorts(1);  // PROXYGRAPHICS
  if (w.before2000()) w.shorts(1);  // DRAGMODE
  w.shorts(5);  // TREEDEPTH, LUNITS, LUPREC, AUNITS, AUPREC
  if (w.before2000()) w.shorts(1);  // OSMODE
  w.shorts(1);  // ATTMODE
  if (w.before2000()) w.shorts(1);  // COORDS
  w.shorts(1);  // PDMODE
  if (w.before2000()) w.shorts(1);  // PICKSTYLE
  w.shorts(5 + 14);  // USERI1-5, SPLINESEGS to TEXTQLTY
}

// Paper space, then model space: the same variables in the same order.
void readSpace(HeaderWalk& w, DwgPoint3& insBase, DwgPoint3& extMin, DwgPoint3& extMax, DwgPoint2& limMin,
               DwgPoint2& limMax) {
  // The results go out through the parameters so that one routine serves both spaces. Swapping the
  // two calls in readHeaderVariables would exchange the spaces without any read failing.
  insBase = w.s_.read3BD();
  extMin = w.s_.read3BD();
  extMax = w.s_.read3BD();
  limMin = w.s_.read2RD();
  limMax = w.s_.read2RD();
  w.doubles(1);  // the elevation
  w.points(3);   // the UCS origin and axes
  w.handles(1);  // the UCS
  if (!w.before2000()) {
    w.handles(1);  // the orthographic UCS's base
    w.shorts(1);   // the orthographic view
    w.handles(1);  // the UCS base
    w.points(6);   // the six orthographic origins
  }
}
}  // namespace

// Fails only when the section is absent or its frame is broken. Reads go through w for what is
// passed over and through stream for what is kept, both on one position, so the statements must
// stay in the order of the layout.
bool DwgFile::readHeaderVariables(std::string& message) {
  std::string_view section, data;
  if (!sectionBytes(kDwgHeaderSection, "header variables", section, message) ||
      !framedData(section, kHeaderStart, kHeaderEnd, "header variables", data, message)) {
    return false;
  }
  DwgBitReader stream(data, release_);
  HeaderWalk w(stream);
  DwgHeaderVariables& h = header_;
  readDrawingSettings(w);
  h.ltScale = stream.readBD();
  h.textSize = stream.readBD();
  w.doubles(7 + 5 + 4 + 3);  // TRACEWID to PLINEWID, USERR1-5, CHAMFERA-D, FACETRES, CMLSCALE, CELTSCALE
  w.texts(1);                // MENUNAME
  w.longs(8);                // the creation, update, editing and timer dates
  stream.readCMC();          // CECOLOR
  // Must be taken before the seed is read, as reading it moves the position on. It counts from the
  // start of the framed data, not of the file.
  h.handleSeedAt = stream.position();
  h.handleSeed = w.handle();
  h.currentLayer = w.handle();
  h.textStyle = w.handle();
  h.currentLinetype = w.handle();
  h.dimStyle = w.handle();
  h.mlineStyle = w.handle();
  if (!w.before2000()) w.doubles(1);  // PSVPSCALE
  readSpace(w, h.paperInsBase, h.paperExtMin, h.paperExtMax, h.paperLimMin, h.paperLimMax);
  readSpace(w, h.insBase, h.extMin, h.extMax, h.limMin, h.limMax);
  // The two texts stand here in 2000 but after the doubles from DIMTXT to DIMGAP in the older
  // releases, so each release reads them exactly once.
  if (!w.before2000()) w.texts(2);  // DIMPOST, DIMAPOST
  if (w.before2000()) {
    w.bits(11);  // DIMTOL to DIMSOXD
    w.raw(2);    // DIMALTD, DIMZIN
    w.bits(2);   // DIMSD1, DIMSD2
    w.raw(3);    // DIMTOLJ, DIMJUST, DIMFIT
    w.bits(1);   // DIMUPT
    w.raw(4);    // DIMTZIN, DIMALTZ, DIMALTTZ, DIMTAD
    w.shorts(6); // DIMUNIT to DIMALTTD
    w.handles(1);  // DIMTXSTY
  }
  w.doubles(9);  // DIMSCALE to DIMTM
  if (!w.before2000()) {
    w.bits(6);    // DIMTOL to DIMSE2
    w.shorts(3);  // DIMTAD, DIMZIN, DIMAZIN
  }
  w.doubles(8);  // DIMTXT to DIMGAP
  if (w.before2000()) w.texts(5);  // DIMPOST, DIMAPOST, DIMBLK, DIMBLK1, DIMBLK2
  if (!w.before2000()) {
    w.doubles(1);  // DIMALTRND
    w.bits(1);     // DIMALT
    w.shorts(1);   // DIMALTD
    w.bits(4);     // DIMTOFL, DIMSAH, DIMTIX, DIMSOXD
  }
  w.shorts(3);  // DIMCLRD, DIMCLRE, DIMCLRT
  if (!w.before2000()) {
    w.shorts(11);  // DIMADEC to DIMJUST
    w.bits(2);     // DIMSD1, DIMSD2
    w.shorts(4);   // DIMTOLJ, DIMTZIN, DIMALTZ, DIMALTTZ
    w.bits(1);     // DIMUPT
    w.shorts(1);   // DIMATFIT
    w.handles(5);  // DIMTXSTY, DIMLDRBLK, DIMBLK, DIMBLK1, DIMBLK2
    w.shorts(2);   // DIMLWD, DIMLWE
  }
  h.blockControl = w.handle();
  h.layerControl = w.handle();
  h.styleControl = w.handle();
  h.linetypeControl = w.handle();
  h.viewControl = w.handle();
  h.ucsControl = w.handle();
  h.vportControl = w.handle();
  h.appidControl = w.handle();
  h.dimstyleControl = w.handle();
  h.viewportEntityControl = w.handle();
  h.groupDictionary = w.handle();
  h.mlineStyleDictionary = w.handle();
  h.namedObjects = w.handle();
  if (!w.before2000()) {
    w.shorts(2);  // TSTACKALIGN, TSTACKSIZE
    w.texts(2);   // HYPERLINKBASE, STYLESHEET
    h.layoutDictionary = w.handle();
    h.plotSettingsDictionary = w.handle();
    h.plotStyleDictionary = w.handle();
    w.longs(1);  // the line weight, end caps and other flags
    h.insUnits = stream.readBS();
    // The handle is stored only when the type just read is 3. Reading it for another type would
    // take the texts that follow for a handle.
    if (stream.readBS() == 3) w.handles(1);  // CEPSNTYPE, then CPSNID
    w.texts(2);  // FINGERPRINTGUID, VERSIONGUID
  }
  h.paperSpaceBlock = w.handle();
  h.modelSpaceBlock = w.handle();
  h.byLayerLinetype = w.handle();
  h.byBlockLinetype = w.handle();
  h.continuousLinetype = w.handle();
  // Asked once at the end for the whole walk. A short section is recorded here and noted, but the
  // file still opens.
  headerComplete_ = !stream.failed();
  if (!headerComplete_) {
    // The section is whole (its check matched) but laid out otherwise than
    // this reader expects: keep what was read and say so.
    note("the header variables section ends before its last variables; they keep their defaults");
  }
  return true;
}

namespace {
// Confines the stream to the bits from start to end, so that reading a kind's fields cannot run on
// into its references.
DwgBitReader streamAt(const DwgObjectRecord& record, std::uint64_t start, std::uint64_t end) {
  DwgBitReader stream(record.bytes, record.release, record.bitLength);
  stream.limit(end);
  stream.seek(start);
  return stream;
}
}  // namespace

// Each call builds a new stream at the start of the part, so the fields can be read more than once
// without rewinding.
DwgBitReader DwgObjectRecord::data() const { return streamAt(*this, dataStart, dataEnd); }
DwgBitReader DwgObjectRecord::handles() const { return streamAt(*this, handlesAfterCommon, bitLength); }

// Tests the record from the outside in: the map entry, the size, the check, the common part and
// last its own handle. On failure the record may be partly filled and only the reason counts.
bool DwgFile::readObject(std::uint64_t handle, DwgObjectRecord& record, std::string& reason) const {
  // Clears what an earlier call left, as the reactors and extended data are appended and not
  // replaced.
  record = DwgObjectRecord();
  const auto found = objectMap_.find(handle);
  if (found == objectMap_.end()) {
    reason = "object " + hex(handle) + " is not in the object map";
    return false;
  }
  const std::size_t offset = found->second;
  DwgBitReader head(bytes_.substr(offset), release_);
  const std::uint32_t size = head.readMS();
  const std::size_t sizeBytes = head.position() / 8;
  // The failure test comes first so that sizeBytes is only used when the size was really read. The
  // 2 is the check behind the record. With offset 1000, a size field of 2 bytes and size 60, the
  // record fills bytes 1002 to 1061 and the file must reach through 1063.
  if (head.failed() || size == 0 || bytes_.size() - offset - sizeBytes < std::size_t{size} + 2) {
    reason = "object " + hex(handle) + " at " + std::to_string(offset) + " does not fit in the file";
    return false;
  }
  const std::uint16_t stored = rawShort(bytes_, offset + sizeBytes + size);
  // The check includes the size field in front of the record, though record.bytes leaves that
  // field out.
  if (dwgCrc16(bytes_.substr(offset, sizeBytes + size), kDwgSectionCrcSeed) != stored) {
    reason = "the check of object " + hex(handle) + " does not match";
    return false;
  }
  record.fileOffset = offset;
  record.bytes = bytes_.substr(offset + sizeBytes, size);
  record.release = release_;
  record.bitLength = std::uint64_t{size} * 8;
  DwgBitReader stream(record.bytes, release_, record.bitLength);
  if (!readCommonParts(record, stream, reason)) {
    reason = "object " + hex(handle) + ": " + reason;
    return false;
  }
  // The record names its own handle, which catches a map entry that points at a whole and valid
  // record of another object.
  if (record.handle != handle) {
    reason = "the object map places object " + hex(handle) + " where object " + hex(record.handle) + " is stored";
    return false;
  }
  return true;
}

// Reads the shared fields from the data part with stream, then the shared references from the
// handle part with a second reader. The fields decide which references exist, so the two halves
// cannot be exchanged.
bool DwgFile::readCommonParts(DwgObjectRecord& record, DwgBitReader& stream, std::string& reason) const {
  record.type = stream.readBS();
  // A bit position, not a byte count. It is not trusted until it is compared with dataStart and
  // bitLength below.
  if (release_ == DwgRelease::kR2000) record.dataEnd = static_cast<std::uint32_t>(stream.readRL());
  const DwgHandleRef own = stream.readH();
  record.handle = own.value;
  std::size_t extendedBytes = 0;
  // The entries follow one another until a size of 0. The failure test ends the loop on a stream
  // that ran out before that.
  for (std::int16_t size = stream.readBS(); size != 0 && !stream.failed(); size = stream.readBS()) {
    // Sizes above 32767 arrive as negative shorts; the cast restores them, so -32768 counts as
    // 32768 bytes.
    const auto length = static_cast<std::uint16_t>(size);
    extendedBytes += length;
    // The sum over all entries is limited, and before the bytes are read, so many small entries
    // cannot get round the bound.
    if (extendedBytes > limits_.maxExtendedDataBytes) {
      reason = "its extended data is larger than " + std::to_string(limits_.maxExtendedDataBytes) + " bytes";
      return false;
    }
    DwgExtendedData entry;
    entry.application = dwgResolveHandle(stream.readH(), 0);
    stream.readBytes(length, entry.bytes);
    record.extendedData.push_back(std::move(entry));
  }
  // The class list is asked first and the fixed types only when it has no answer. This flag steers
  // everything read after it.
  if (const DwgClass* c = classOf(record.type)) {
    record.isEntity = c->isEntity();
  } else {
    record.isEntity = dwgIsFixedEntityType(record.type);
  }
  std::size_t reactors = 0;
  bool byLayerLinetype = false;
  if (record.isEntity) {
    if (stream.readB()) {  // a preview image of the entity, not kept
      const auto imageBytes = static_cast<std::uint32_t>(stream.readRL());
      // Widened to 64 bits before the multiplication, since a 32-bit byte count times 8 could
      // overflow.
      stream.seek(stream.position() + std::uint64_t{imageBytes} * 8);
    }
  }
  // Before 2000 the size comes after the extended data and an entity's picture.
  if (release_ != DwgRelease::kR2000) record.dataEnd = static_cast<std::uint32_t>(stream.readRL());
  if (record.isEntity) {
    record.entityMode = stream.readBB();
    // A negative count becomes a very large one through the cast and is then refused by the limit.
    reactors = static_cast<std::uint32_t>(stream.readBL());
    if (release_ != DwgRelease::kR2000) byLayerLinetype = stream.readB();
    record.noLinks = stream.readB();
    record.color = stream.readCMC();
    record.linetypeScale = stream.readBD();
    if (release_ == DwgRelease::kR2000) {
      record.linetypeFlags = stream.readBB();
      record.plotStyleFlags = stream.readBB();
    }
    record.invisible = stream.readBS();
    if (release_ == DwgRelease::kR2000) record.lineWeight = stream.readRC();
  } else {
    reactors = static_cast<std::uint32_t>(stream.readBL());
  }
  if (stream.failed()) {
    reason = "its common part is cut short";
    return false;
  }
  // Must come before the loop that appends one reactor per count.
  if (reactors > limits_.maxReactors) {
    reason = "it names " + std::to_string(reactors) + " reactors";
    return false;
  }
  record.dataStart = stream.position();
  // An empty data part, with dataEnd equal to dataStart, is allowed. For 2000 this also catches an
  // end that falls inside the common part.
  if (record.dataEnd < record.dataStart || record.dataEnd > record.bitLength) {
    reason = "its data part ends at bit " + std::to_string(record.dataEnd) + ", outside the record";
    return false;
  }
  record.handleStart = record.dataEnd;
  DwgBitReader refs(record.bytes, release_, record.bitLength);
  refs.seek(record.handleStart);
  const std::uint64_t self = record.handle;
  // References in a record may be relative to the object itself, so its own handle is the base
  // here, while the header and the extended data resolve against 0.
  const auto next = [&] { return dwgResolveHandle(refs.readH(), self); };
  // In the other modes the entity stores no owner. Reading one anyway would shift the reactors and
  // all references after them.
  if (!record.isEntity || record.entityMode == 0) record.owner = next();
  for (std::size_t i = 0; i < reactors && !refs.failed(); ++i) record.reactors.push_back(next());
  record.xdictionary = next();
  if (record.isEntity) {
    // 2000 states the linetype in two bits, of which only the value 3 brings a reference; the
    // older releases have one bit, and a cleared one brings it.
    const bool linetypeGiven = release_ == DwgRelease::kR2000 ? record.linetypeFlags == 3 : !byLayerLinetype;
    // The entity's links come after its layer and linetype before 2000,
    // and before them in 2000.
    const auto readEntityHandles = [&](bool withLinetype) {
      const auto readLinks = [&] {
        if (record.noLinks) return;
        record.previousEntity = next();
        record.nextEntity = next();
      };
      if (release_ == DwgRelease::kR2000) readLinks();
      record.layer = next();
      record.linetype = withLinetype ? next() : 0;
      if (release_ != DwgRelease::kR2000) readLinks();
      if (release_ == DwgRelease::kR2000 && record.plotStyleFlags == 3) record.plotStyle = next();
    };
    // A copy of the reader taken before the entity's references, so that a second attempt can
    // start from the same place.
    const DwgBitReader entityHandles = refs;
    readEntityHandles(linetypeGiven);
    // Some writers of R14 drawings clear the by-layer flag without writing
    // the linetype's reference; such an entity reads whole only without it,
    // and is taken as by layer.
    if (refs.failed() && linetypeGiven && release_ != DwgRelease::kR2000) {
      // Suppose only layer, previous and next are stored. The first attempt takes previous for the
      // linetype and next for previous, then runs out. The second attempt overwrites these fields
      // and sets the linetype to 0.
      refs = entityHandles;
      readEntityHandles(false);
    }
  }
  if (refs.failed()) {
    reason = "its common references are cut short";
    return false;
  }
  // Taken from whichever attempt succeeded, so handles() starts at the first reference that
  // belongs to the object's kind.
  record.handlesAfterCommon = refs.position();
  return true;
}
