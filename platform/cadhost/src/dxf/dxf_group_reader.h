// Reads the groups of a drawing file, ASCII (pairs of a group code line and
// a value line, LF or CRLF) or binary (a sentinel, then codes and typed
// little-endian values), with the bounds the reader keeps so that a hostile
// file fails cleanly instead of exhausting the process. Both forms give the
// same groups, so everything above this reader reads either unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_types.h"
#include "dxf/dxf_text_codec.h"
#include "dxf/dxf_values.h"

// What the reader accepts; a file beyond it fails with eDwgFileTooLarge.
// Tests narrow the bounds to reach them with small files.
struct DxfLimits {
  std::uint64_t maxFileBytes = std::uint64_t{1} << 30;  // 1 GiB
  // The format itself caps lines at a few thousand bytes; this leaves room
  // for writers that do not. In a binary file it bounds each text value.
  std::size_t maxLineBytes = std::size_t{1} << 20;
  std::uint64_t maxGroups = 50'000'000;
  std::size_t maxGroupsPerRecord = 1'000'000;
  std::size_t maxObjects = 5'000'000;
  std::size_t maxHeaderVariables = 100'000;
  // Groups the host keeps as read because it does not model them (header
  // variables, classes, the records it does not model, the groups of
  // other applications, extended data), over the whole drawing: each costs
  // some 128 bytes for as long as the drawing is open, so this bounds them
  // near half a gigabyte where the group bound alone would allow several.
  std::size_t maxKeptGroups = 4'000'000;
  // Ownership chains and dictionary nesting.
  int maxNesting = 64;
};

// A group as an ASCII file holds it. From a binary file the value is given
// in the text an ASCII file would hold: reals in the shortest form that reads
// back to the same double, integers and booleans in decimal, binary chunks
// in upper-case hexadecimal, texts and handles as their bytes. `line` is the
// line the group's code would have in the ASCII form of the same file (the
// n-th group, from 0, is on line 2n + 1), so that every message names a
// place the same way in both forms; the group reader's own messages about a
// binary file add the byte offset of the group.
struct DxfGroup {
  int code = 0;
  // The value line without its line end, or a binary value's text. It
  // points into the bytes read or, for a number or chunk of a binary file,
  // into the reader: valid while the group is the one last taken by next()
  // or the one peeked, at least until the reader has read two groups further.
  std::string_view value;
  std::size_t line = 0;  // line number of the code line, from 1
};

// The 22 bytes that open a binary drawing file.
std::string_view dxfBinarySentinel();

// Groups that come from somewhere other than the bytes of a DXF file (the
// objects of a binary drawing, decoded), handed over one at a time.
class DxfGroupSource {
 public:
  virtual ~DxfGroupSource() = default;
  // The next group: true with its code and its value as an ASCII file would
  // hold it; false at the end, with `failure` empty, or on a failure, with
  // `failure` saying why.
  virtual bool nextGroup(int& code, std::string& value, std::string& failure) = 0;
};

// The owner of the bytes a reader reads, told as the reader moves on that no
// group it may still give reaches back before `offset`, so that the memory
// of what lies before may go back to the system.
class DxfPassedBytes {
 public:
  // The reader tells of passed bytes at most once in a step, so each call
  // gives back enough to be worth its system call.
  static constexpr std::size_t kStep = std::size_t{1} << 20;
  virtual ~DxfPassedBytes() = default;
  virtual void passed(std::size_t offset) = 0;
};

class DxfGroupReader {
 public:
  // `passed`, when given, is told of the bytes left behind and must outlive
  // the reader.
  explicit DxfGroupReader(std::string_view bytes, const DxfLimits& limits = DxfLimits(),
                          DxfPassedBytes* passed = nullptr);
  // Reads the groups `source` gives, under the same bounds, line numbers and
  // checks of codes as a file's; `source` must outlive the reader.
  explicit DxfGroupReader(DxfGroupSource& source, const DxfLimits& limits = DxfLimits());

  // eOk for bytes that may be ASCII or binary DXF; eDwgNotRecognized, with
  // the reason, for binary DWG, an empty file and a binary sentinel with no
  // group after it.
  Kv::ErrorStatus checkFormat(std::string& message) const;

  // The next group, comments (999) skipped. False at the end of the bytes
  // (status() eOk) or on a malformed group (status() and message() say why).
  bool next(DxfGroup& group);
  // The next group without taking it.
  bool peek(DxfGroup& group);
  // The next group as an item of its code's kind; a point's y and z groups
  // (code + 10, code + 20) directly after it join it. A value that is not of
  // its code's kind does not stop the reading, as in a CAD program's audit:
  // a number takes its kind's default (counted in defaultedValues()), and a
  // handle group keeps the text it held (see dxfIsNotAHandle) for the
  // drawing reader to resolve or drop.
  bool nextItem(const DxfTextCodec& codec, KvResBuf& item, std::size_t& line);
  // How many numbers and byte strings did not parse and took their defaults.
  std::uint64_t defaultedValues() const { return defaulted_; }

  Kv::ErrorStatus status() const { return status_; }
  const std::string& message() const { return message_; }
  // Tells the owner of the bytes that none of them is needed any more: no
  // group given before stays valid.
  void passAllBytes();
  // The line the next read starts on.
  std::size_t nextLine() const { return peeked_ ? peeked_->line : line_; }

 private:
  // Releases before the two-byte codes wrote a code as one byte, and a code
  // above 254 as the byte 255 and two more.
  enum class Form { kAscii, kBinaryOneByteCodes, kBinaryTwoByteCodes, kSource };

  bool readLine(std::string_view& text);
  bool readGroup(DxfGroup& group);
  bool readTextGroup(DxfGroup& group);
  bool readBinaryGroup(DxfGroup& group);
  bool readSourceGroup(DxfGroup& group);
  std::string& nextConverted();
  bool readBinaryCode(std::size_t start, int& code);
  bool readBinaryValue(std::size_t start, int code, std::string_view& value);
  bool takeBytes(std::size_t start, int code, std::size_t count, std::string_view& bytes);
  std::string binaryPlace(std::size_t start) const;
  bool fail(Kv::ErrorStatus status, std::string message);
  void tellPassed();

  std::string_view bytes_;
  DxfPassedBytes* passed_ = nullptr;
  std::size_t nextPassed_ = 0;  // the position at which passed_ is told next
  // Where the last three groups given began, the oldest at nextGivenStart_.
  std::size_t givenStarts_[3] = {};
  std::size_t nextGivenStart_ = 0;
  DxfGroupSource* source_ = nullptr;
  DxfLimits limits_;
  Form form_ = Form::kAscii;
  std::size_t position_ = 0;
  std::size_t line_ = 1;
  std::uint64_t groups_ = 0;
  std::optional<DxfGroup> peeked_;
  std::uint64_t defaulted_ = 0;
  // The text of converted binary values and of a source's values, used in
  // turn: the group taken last and the group peeked never share one.
  std::string converted_[2];
  std::size_t nextConverted_ = 0;
  std::string sourceValue_;  // a source's value before it is known not to be a comment
  Kv::ErrorStatus status_ = Kv::eOk;
  std::string message_;
};

// Converts a group's value to an item of its code's kind (a point gets x
// only). eOk, or eDwgCorrupt with a message naming the line.
Kv::ErrorStatus dxfParseValue(const DxfGroup& group, const DxfTextCodec& codec, KvResBuf& item, std::string& message);

// A value from the file, cut and made printable for a message.
std::string dxfQuote(std::string_view value);
