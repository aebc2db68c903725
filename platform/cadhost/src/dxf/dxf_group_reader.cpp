/*
 * Turns the bytes of a DXF file, or the groups of a DxfGroupSource, into one stream of code and
 * value pairs, and those into typed items. The constructor picks the form once; next() and peek()
 * then go through readGroup(), which calls the reader for that form, counts groups and drops
 * comments. nextItem() builds on both, converts with dxfParseValue() and falls back to defaults
 * where a value does not parse. A failure is kept in status_, after which readGroup() gives
 * nothing more. checkFormat() looks at the bytes from position_ on without consuming them, so it
 * belongs before the first read.
 */
#include "dxf/dxf_group_reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dxf/dxf_group_codes.h"
#include "dxf/dxf_values.h"

namespace {

// The sentinel that opens a binary DXF file.
constexpr unsigned char kBinaryDxfSentinel[] = {0x41, 0x75, 0x74, 0x6F, 0x43, 0x41, 0x44, 0x20, 0x42, 0x69, 0x6E,
                                                0x61, 0x72, 0x79, 0x20, 0x44, 0x58, 0x46, 0x0D, 0x0A, 0x1A, 0x00};
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text) {
  const auto isSpace = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// A binary DWG file opens with its release ("AC1032") and continues with
// bytes no text file holds.
bool looksLikeBinaryDwg(std::string_view bytes) {
  // At least one byte must follow the six of the release, since the loop below judges what comes
  // after it. A text file that merely starts with "AC1032" and goes on with a line end is not
  // taken for a DWG.
  if (bytes.size() < 7 || bytes.substr(0, 4) != "AC10" || !isDigit(bytes[4]) || !isDigit(bytes[5])) return false;
  const std::string_view rest = bytes.substr(6, 128);
  for (char ch : rest) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') return true;
  }
  return false;
}

template <class Int>
bool parseInteger(std::string_view text, Int& value) {
  text = trim(text);
  // std::from_chars takes a minus but no plus, so a leading plus goes first. The whole text must
  // be used up: "+7" gives 7, while "7 8", an empty line and a number too large for Int are
  // refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseReal(std::string_view text, double& value) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // std::from_chars also reads "inf" and "nan", which are refused here. `value` may have been
  // written even when the result is false ("2,5" leaves 2 in it), so a caller must set it again
  // before using it.
  return error == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(value);
}

int hexNibble(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool parseBinary(std::string_view text, std::vector<std::uint8_t>& bytes) {
  text = trim(text);
  // Two digits make one byte: "0A1F" gives 0x0A and 0x1F, "0A1" is refused, and empty text
  // succeeds with no bytes.
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexNibble(text[i]);
    const int low = hexNibble(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

struct IntegerRange {
  std::int64_t low;
  std::int64_t high;
  const char* name;
};

// 16- and 32-bit groups also take the unsigned values some writers give
// flags and colours.
IntegerRange integerRangeOf(KvResBufKind kind) {
  switch (kind) {
    case KvResBufKind::kInt16:
    case KvResBufKind::kBool:
      // Runs from the lowest signed to the highest unsigned value. Both -1 and 65535 pass, and
      // nothing here folds one into the other.
      return {-32768, 65535, "a 16-bit integer"};
    case KvResBufKind::kInt32:
      return {-2147483648LL, 4294967295LL, "a 32-bit integer"};
    default:
      return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "a 64-bit integer"};
  }
}

// The bytes a fixed-size value takes in a binary file.
std::size_t binaryWidthOf(KvResBufKind kind) {
  switch (kind) {
    case KvResBufKind::kBool:
      return 1;
    case KvResBufKind::kInt16:
      return 2;
    case KvResBufKind::kInt32:
      return 4;
    default:  // reals, coordinates and 64-bit integers
      return 8;
  }
}

// A little-endian number of `kind` in the text an ASCII file gives it, into
// `text` (whose storage is reused from group to group). Reals take the
// shortest text that reads back to the same double.
void assignBinaryNumber(KvResBufKind kind, std::string_view bytes, std::string& text) {
  std::uint64_t raw = 0;
  // Starts at the last byte, the most significant one: 01 02 gives first 0x02, then 0x0201, which
  // is 513. `bytes` must hold one to eight bytes, or the sign extension below would shift by an
  // invalid amount.
  for (std::size_t i = bytes.size(); i-- > 0;) raw = raw << 8 | static_cast<unsigned char>(bytes[i]);
  char digits[32];
  std::to_chars_result written{};
  if (kind == KvResBufKind::kReal || kind == KvResBufKind::kPoint) {
    written = std::to_chars(std::begin(digits), std::end(digits), std::bit_cast<double>(raw));
  } else if (kind == KvResBufKind::kBool) {
    written = std::to_chars(std::begin(digits), std::end(digits), raw);
  } else {
    // Sign extension from the value's width.
    const unsigned shift = 64 - 8 * static_cast<unsigned>(bytes.size());
    // Moving the value to the top and back copies its sign bit downwards: FF FF is 65535 in `raw`,
    // is shifted by 48 and comes out as -1. With eight bytes the shift is 0.
    written = std::to_chars(std::begin(digits), std::end(digits), static_cast<std::int64_t>(raw << shift) >> shift);
  }
  text.assign(digits, written.ptr);
}

void assignUpperHex(std::string_view bytes, std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text.clear();
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
}

std::string lineText(std::size_t line) { return "line " + std::to_string(line) + ": "; }


std::string_view unsigned_(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

// What a file that leaves an integer group out means by it: by layer for
// the colour number and the line weight, else 0.
std::int64_t integerDefault(int code) {
  if (code == dxfcode::kColourNumber) return 256;
  if (code == dxfcode::kLineWeight) return -1;
  return 0;
}

// A value that is not a number as a whole is taken, as the C library's
// conversions take it, by the number it begins with ("4.5abc", "2,5"), and
// is 0 when it begins with none.
double leadingReal(std::string_view value) {
  const std::string_view text = unsigned_(trim(value));
  double leading = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), leading);
  return error == std::errc() && std::isfinite(leading) ? leading : 0.0;
}

std::string badValue(const DxfGroup& group, const char* expected) {
  return lineText(group.line) + "group code " + std::to_string(group.code) + " has the value " + dxfQuote(group.value) +
         ", which is not " + expected;
}

}  // namespace

std::string dxfQuote(std::string_view value) {
  constexpr std::size_t kShown = 40;
  std::string quoted = "'";
  for (std::size_t i = 0; i < value.size() && i < kShown; ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    // The byte is tested as unsigned, since a plain char above 0x7F may be negative. A byte
    // outside printable ASCII becomes one '?', so a UTF-8 letter of two bytes shows as two.
    quoted += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
  }
  if (value.size() > kShown) quoted += "...";
  return quoted + "'";
}

std::string_view dxfBinarySentinel() {
  return std::string_view(reinterpret_cast<const char*>(kBinaryDxfSentinel), sizeof(kBinaryDxfSentinel));
}

DxfGroupReader::DxfGroupReader(std::string_view bytes, const DxfLimits& limits, DxfPassedBytes* passed)
    : bytes_(bytes), passed_(passed), limits_(limits) {
  if (bytes_.substr(0, kUtf8Bom.size()) == kUtf8Bom) position_ = kUtf8Bom.size();
  // Without the sentinel form_ keeps its default, kAscii. The constructor reports nothing; unfit
  // bytes are left for checkFormat() or the first read to refuse.
  if (bytes_.substr(position_, sizeof(kBinaryDxfSentinel)) != dxfBinarySentinel()) return;
  position_ += sizeof(kBinaryDxfSentinel);
  // The first group is code 0 with "SECTION": 00 00 'S' in two-byte codes,
  // 00 'S' in one-byte codes. Anything else is read in two-byte codes, the
  // form of the current releases, and fails on its first group.
  const std::string_view start = bytes_.substr(position_, 2);
  form_ =
      start.size() == 2 && start[0] == '\0' && start[1] != '\0' ? Form::kBinaryOneByteCodes : Form::kBinaryTwoByteCodes;
}

DxfGroupReader::DxfGroupReader(DxfGroupSource& source, const DxfLimits& limits)
    : source_(&source), limits_(limits), form_(Form::kSource) {}

Kv::ErrorStatus DxfGroupReader::checkFormat(std::string& message) const {
  if (form_ == Form::kSource) return Kv::eOk;
  if (form_ != Form::kAscii) {
    if (position_ < bytes_.size()) return Kv::eOk;
    message = "it is a binary DXF file without a single group";
    return Kv::eDwgNotRecognized;
  }
  const std::string_view content = bytes_.substr(position_);
  if (content.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    message = "the file is empty";
    return Kv::eDwgNotRecognized;
  }
  if (looksLikeBinaryDwg(content)) {
    message = "it is a binary DWG drawing (" + std::string(content.substr(0, 6)) + "); this host reads DXF only";
    return Kv::eDwgNotRecognized;
  }
  return Kv::eOk;
}

bool DxfGroupReader::fail(Kv::ErrorStatus status, std::string message) {
  // Returns false so that a reading method can end with `return fail(...)`. The status set here
  // keeps readGroup() from going on from the middle of a group.
  status_ = status;
  message_ = std::move(message);
  return false;
}

bool DxfGroupReader::readLine(std::string_view& text) {
  // False with status_ still eOk means the end of the bytes, false with status_ set a line too
  // long; readTextGroup() depends on the difference.
  if (position_ >= bytes_.size()) return false;
  const char* start = bytes_.data() + position_;
  const std::size_t left = bytes_.size() - position_;
  // Room for the longest line and its CR LF: a line end further on means a longer line.
  const auto* newline = static_cast<const char*>(std::memchr(start, '\n', std::min(left, limits_.maxLineBytes + 2)));
  // With a limit of 4, "abcd" with CR LF has its newline at index 5, the last of the 6 bytes
  // searched. When none is found, the rest of the bytes counts as the line: a short rest is a last
  // line without a line end, a long one fails below.
  std::size_t length = newline != nullptr ? static_cast<std::size_t>(newline - start) : left;
  position_ += newline != nullptr ? length + 1 : length;
  if (length > 0 && start[length - 1] == '\r') --length;
  if (length > limits_.maxLineBytes) {
    return fail(Kv::eDwgFileTooLarge,
                lineText(line_) + "the line is longer than " + std::to_string(limits_.maxLineBytes) + " bytes");
  }
  text = std::string_view(start, length);
  ++line_;
  return true;
}

bool DxfGroupReader::readGroup(DxfGroup& group) {
  for (;;) {
    if (status_ != Kv::eOk) return false;
    const std::size_t start = position_;
    const bool read = form_ == Form::kAscii    ? readTextGroup(group)
                      : form_ == Form::kSource ? readSourceGroup(group)
                                               : readBinaryGroup(group);
    if (!read) return false;
    // Counted before the comment test, so a file of nothing but comments reaches the bound too.
    if (++groups_ > limits_.maxGroups) {
      return fail(Kv::eDwgFileTooLarge,
                  lineText(group.line) + "the file has more than " + std::to_string(limits_.maxGroups) + " groups");
    }
    if (group.code == dxfcode::kComment) continue;
    if (passed_ != nullptr) {
      // A ring of three: the new start overwrites the oldest, and after the step nextGivenStart_
      // points at what is now the oldest. With groups given from bytes 0, 10, 20 and 30, it then
      // selects 10.
      givenStarts_[nextGivenStart_] = start;
      nextGivenStart_ = (nextGivenStart_ + 1) % std::size(givenStarts_);
      if (position_ >= nextPassed_) tellPassed();
    }
    return true;
  }
}

// A group's value stays valid until the reader is two groups further, so
// nothing before the start of the third group back is needed any more.
void DxfGroupReader::tellPassed() {
  passed_->passed(givenStarts_[nextGivenStart_]);
  nextPassed_ = position_ + DxfPassedBytes::kStep;
}

void DxfGroupReader::passAllBytes() {
  if (passed_ != nullptr) passed_->passed(bytes_.size());
}

bool DxfGroupReader::readTextGroup(DxfGroup& group) {
  const std::size_t codeLine = line_;
  std::string_view codeText;
  // Bytes that end before a code line are a regular end; ending between a code and its value is
  // the error reported further down.
  if (!readLine(codeText)) return false;
  int code = 0;
  if (!parseInteger(codeText, code)) {
    return fail(Kv::eDwgCorrupt, lineText(codeLine) + dxfQuote(trim(codeText)) + " is not a group code");
  }
  if (kvDxfCodeKind(code) == KvResBufKind::kNone) {
    return fail(Kv::eDwgCorrupt,
                lineText(codeLine) + "group code " + std::to_string(code) + " is not one the format defines");
  }
  std::string_view value;
  if (!readLine(value)) {
    if (status_ != Kv::eOk) return false;
    return fail(Kv::eEndOfFile,
                lineText(codeLine) + "the file ends after group code " + std::to_string(code) + ", before its value");
  }
  group = DxfGroup{code, value, codeLine};
  return true;
}

bool DxfGroupReader::readBinaryGroup(DxfGroup& group) {
  if (position_ >= bytes_.size()) return false;
  const std::size_t start = position_;
  int code = 0;
  std::string_view value;
  // The order matters: reading the code moves position_ to the value and decides how many bytes
  // the value takes. line_ advances only when both succeed, so a failure names this group.
  if (!readBinaryCode(start, code) || !readBinaryValue(start, code, value)) return false;
  group = DxfGroup{code, value, line_};
  line_ += 2;
  return true;
}

// A source's value is copied into the reader's own buffers, so that it
// lives as long as a value read from a file does.
bool DxfGroupReader::readSourceGroup(DxfGroup& group) {
  int code = 0;
  std::string failure;
  // A comment is skipped without taking a buffer, so the group taken last
  // keeps its value while the reader passes over comments after it.
  std::string& value = sourceValue_;
  if (!source_->nextGroup(code, value, failure)) {
    if (failure.empty()) return false;
    return fail(Kv::eDwgCorrupt, lineText(line_) + failure);
  }
  if (kvDxfCodeKind(code) == KvResBufKind::kNone) {
    return fail(Kv::eDwgCorrupt, lineText(line_) + "group code " + std::to_string(code) + " is not one the format defines");
  }
  if (value.size() > limits_.maxLineBytes) {
    return fail(Kv::eDwgFileTooLarge, lineText(line_) + "the value of group code " + std::to_string(code) +
                                          " is longer than " + std::to_string(limits_.maxLineBytes) + " bytes");
  }
  std::string_view kept = value;
  if (code != dxfcode::kComment) {
    std::string& converted = nextConverted();
    // Swapping moves the text over without copying it and gives the old buffer back to
    // sourceValue_, for the next group to fill. A comment's value stays in sourceValue_, which is
    // enough because readGroup() drops that group before a caller sees it.
    converted.swap(value);
    kept = converted;
  }
  group = DxfGroup{code, kept, line_};
  line_ += 2;
  return true;
}

std::string& DxfGroupReader::nextConverted() {
  // Alternates between slots 0 and 1, so a value stays intact through one further conversion and
  // is overwritten by the second.
  std::string& converted = converted_[nextConverted_];
  nextConverted_ = 1 - nextConverted_;
  return converted;
}

// "line 7 (byte 40): " for the group that starts at byte `start` of the file.
std::string DxfGroupReader::binaryPlace(std::size_t start) const {
  return "line " + std::to_string(line_) + " (byte " + std::to_string(start) + "): ";
}

bool DxfGroupReader::readBinaryCode(std::size_t start, int& code) {
  constexpr unsigned char kWideCode = 255;
  const auto byteAt = [this](std::size_t at) { return static_cast<unsigned char>(bytes_[at]); };
  std::size_t width = 2;
  if (form_ == Form::kBinaryOneByteCodes) {
    // In this form the byte 28 is code 40, while FF E8 03 is the marker followed by 0x03E8, code
    // 1000.
    if (byteAt(position_) == kWideCode) {
      ++position_;
    } else {
      width = 1;
    }
  }
  if (bytes_.size() - position_ < width) {
    return fail(Kv::eEndOfFile, binaryPlace(start) + "the file ends inside a group code");
  }
  // The cast to 16 bits gives two-byte codes a sign: FB FF is 0xFFFB, read as -5 and not as 65531.
  code = width == 1 ? byteAt(position_) : static_cast<std::int16_t>(byteAt(position_) | byteAt(position_ + 1) << 8);
  position_ += width;
  if (kvDxfCodeKind(code) != KvResBufKind::kNone) return true;
  return fail(Kv::eDwgCorrupt,
              binaryPlace(start) + "group code " + std::to_string(code) + " is not one the format defines");
}

bool DxfGroupReader::takeBytes(std::size_t start, int code, std::size_t count, std::string_view& bytes) {
  const std::size_t left = bytes_.size() - position_;
  // position_ moves only when all the bytes are there. Comparing with what is left avoids a sum
  // that could overflow.
  if (count > left) {
    return fail(Kv::eEndOfFile, binaryPlace(start) + "the file ends inside the value of group code " +
                                    std::to_string(code) + " (" + std::to_string(count) +
                                    (count == 1 ? " byte" : " bytes") + " needed, " + std::to_string(left) + " left)");
  }
  bytes = bytes_.substr(position_, count);
  position_ += count;
  return true;
}

bool DxfGroupReader::readBinaryValue(std::size_t start, int code, std::string_view& value) {
  const KvResBufKind kind = kvDxfCodeKind(code);
  if (kind == KvResBufKind::kText || kind == KvResBufKind::kHandle) {
    // Text ends at a zero byte; looking one byte past the longest text tells
    // a text too long from one cut off by the end of the file.
    const std::size_t left = bytes_.size() - position_;
    const char* text = bytes_.data() + position_;
    const auto* end = static_cast<const char*>(std::memchr(text, '\0', std::min(left, limits_.maxLineBytes + 1)));
    if (end == nullptr && left > limits_.maxLineBytes) {
      return fail(Kv::eDwgFileTooLarge, binaryPlace(start) + "the text of group code " + std::to_string(code) +
                                            " is longer than " + std::to_string(limits_.maxLineBytes) + " bytes");
    }
    if (end == nullptr) {
      return fail(Kv::eEndOfFile, binaryPlace(start) + "the file ends inside the text of group code " +
                                      std::to_string(code) + ", before the zero byte that ends it");
    }
    // The view points straight into bytes_, so a text or handle uses neither of the converted_
    // buffers. The zero byte is stepped over but is not part of the value.
    value = std::string_view(text, static_cast<std::size_t>(end - text));
    position_ += value.size() + 1;
    return true;
  }
  std::string& converted = nextConverted();
  std::string_view bytes;
  if (kind == KvResBufKind::kBinary) {
    std::string_view length;
    if (!takeBytes(start, code, 1, length)) return false;
    // One byte gives the length, 0 to 255, and that many follow: 02 0A FF becomes "0AFF", and a
    // length of 0 an empty value.
    if (!takeBytes(start, code, static_cast<unsigned char>(length[0]), bytes)) return false;
    assignUpperHex(bytes, converted);
  } else {
    if (!takeBytes(start, code, binaryWidthOf(kind), bytes)) return false;
    assignBinaryNumber(kind, bytes, converted);
  }
  value = converted;
  return true;
}

bool DxfGroupReader::next(DxfGroup& group) {
  if (peeked_) {
    group = *peeked_;
    peeked_.reset();
    return true;
  }
  return readGroup(group);
}

bool DxfGroupReader::peek(DxfGroup& group) {
  // Peeking again gives the same group. A read happens only when none is kept, so the reader is at
  // most one group ahead of its caller.
  if (!peeked_) {
    DxfGroup read;
    if (!readGroup(read)) return false;
    peeked_ = read;
  }
  group = *peeked_;
  return true;
}

bool DxfGroupReader::nextItem(const DxfTextCodec& codec, KvResBuf& item, std::size_t& line) {
  DxfGroup group;
  if (!next(group)) return false;
  line = group.line;
  std::string message;
  if (dxfParseValue(group, codec, item, message) != Kv::eOk) {
    const KvResBufKind kind = kvDxfCodeKind(group.code);
    // A failed parse may have left part of a value behind, such as the 2 of "2,5", so the item
    // starts over before the fallback fills it.
    item = KvResBuf();
    item.restype = group.code;
    if (kind == KvResBufKind::kHandle) {
      item.text = codec.decode(trim(group.value));
      item.integer = kDxfNotAHandle;
    } else {
      ++defaulted_;
      if (kind == KvResBufKind::kPoint) {
        item.point.x = leadingReal(group.value);
        item.integer = 1;
      } else if (kind == KvResBufKind::kReal) {
        item.real = leadingReal(group.value);
      } else if (kind != KvResBufKind::kBinary) {
        const IntegerRange range = integerRangeOf(kind);
        std::int64_t leading = 0;
        const std::string_view text = unsigned_(trim(group.value));
        const bool begins = std::from_chars(text.data(), text.data() + text.size(), leading).ec == std::errc();
        // "12abc" gives 12. A number outside the range is not cut to fit: 70000 under a 16-bit
        // code exceeds 65535 and becomes the code's default.
        item.integer = begins && leading >= range.low && leading <= range.high ? leading : integerDefault(group.code);
      }
    }
  }
  if (kvDxfCodeKind(group.code) != KvResBufKind::kPoint) return true;
  double* coordinates[] = {&item.point.y, &item.point.z};
  for (int axis = 0; axis < 2; ++axis) {
    DxfGroup partner;
    // The end of the input right after x or y completes the point with what it has; a malformed
    // group there makes the whole call fail.
    if (!peek(partner)) return status_ == Kv::eOk;
    // After an x under code 10 this wants 20, then 30. Another group stays peeked for the next
    // call, so a z without a y before it is not joined.
    if (partner.code != group.code + 10 * (axis + 1)) return true;
    next(partner);
    if (!parseReal(partner.value, *coordinates[axis])) {
      *coordinates[axis] = leadingReal(partner.value);
      ++defaulted_;
    }
    // For a point, `integer` counts its coordinates: 1 with x alone, 2 after y, 3 after z.
    item.integer = axis + 2;
  }
  return true;
}


Kv::ErrorStatus dxfParseValue(const DxfGroup& group, const DxfTextCodec& codec, KvResBuf& item, std::string& message) {
  item = KvResBuf();
  item.restype = group.code;
  const KvResBufKind kind = kvDxfCodeKind(group.code);
  switch (kind) {
    case KvResBufKind::kText:
      // Text is not trimmed: spaces at its ends belong to the value, unlike with numbers and
      // handles.
      item.text = codec.decode(group.value);
      return Kv::eOk;
    case KvResBufKind::kPoint:
      item.integer = 1;
      if (parseReal(group.value, item.point.x)) return Kv::eOk;
      message = badValue(group, "a number");
      return Kv::eDwgCorrupt;
    case KvResBufKind::kReal:
      if (parseReal(group.value, item.real)) return Kv::eOk;
      message = badValue(group, "a number");
      return Kv::eDwgCorrupt;
    case KvResBufKind::kInt16:
    case KvResBufKind::kInt32:
    case KvResBufKind::kInt64:
    case KvResBufKind::kBool: {
      const IntegerRange range = integerRangeOf(kind);
      // Parsed first and compared afterwards, so 40000 under a 16-bit code stays 40000 and does
      // not wrap to a negative number.
      if (parseInteger(group.value, item.integer) && item.integer >= range.low && item.integer <= range.high) {
        return Kv::eOk;
      }
      message = badValue(group, range.name);
      return Kv::eDwgCorrupt;
    }
    case KvResBufKind::kHandle:
      if (dxfParseHandle(trim(group.value), item.handle)) return Kv::eOk;
      message = badValue(group, "a handle");
      return Kv::eDwgCorrupt;
    case KvResBufKind::kBinary:
      if (parseBinary(group.value, item.binary)) return Kv::eOk;
      message = badValue(group, "hexadecimal bytes");
      return Kv::eDwgCorrupt;
    case KvResBufKind::kNone:
      break;
  }
  // Reached for kNone, which a group from DxfGroupReader cannot have, as the reader of each form
  // refuses such a code first.
  message = lineText(group.line) + "group code " + std::to_string(group.code) + " is not one the format defines";
  return Kv::eDwgCorrupt;
}
