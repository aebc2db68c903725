/*
 * Writes groups as ASCII DXF, a code line and a value line each, into a buffer that goes to a file
 * descriptor in large pieces. item() picks the value method by the code's kind; that method calls
 * codeLine(), appends the value and ends with endLine(), which flushes a full buffer. The value
 * methods return nothing: the first failure stays in status_, so a caller ends with finish(),
 * which writes the rest and returns it.
 */
#include "dxf/dxf_group_writer.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dxf/dxf_values.h"
#include "win/unique_fd.h"

namespace {

constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
constexpr std::string_view kLineEnd = "\r\n";

template <class Number>
void appendNumber(std::string& out, Number value) {
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
  out.append(digits, error == std::errc() ? end : digits);
}

void appendHex(std::string& out, std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

}  // namespace

std::string dxfFormatReal(double value) {
  char digits[64];
  const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
  std::string text(digits, error == std::errc() ? end : digits);
  // Keeps a real recognisable as one: 1 is written "1.0", while "0.5" and "1e+20" stay as they
  // are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

DxfGroupWriter::DxfGroupWriter(int fd, DxfTextCodec codec) : fd_(fd), codec_(std::move(codec)) {
  buffer_.reserve(kFlushBytes + 4096);
}

void DxfGroupWriter::fail(Kv::ErrorStatus status, std::string message) {
  // The first failure wins, since later ones may merely follow from it.
  if (status_ != Kv::eOk) return;
  status_ = status;
  message_ = std::move(message);
}

void DxfGroupWriter::codeLine(int code) {
  // Pads codes from 0 to 99 to three columns: 0 becomes "  0" and 70 becomes " 70". Negative codes
  // get no padding.
  if (code >= 0 && code < 10) buffer_ += "  ";
  if (code >= 10 && code < 100) buffer_ += ' ';
  appendNumber(buffer_, code);
  buffer_ += kLineEnd;
}

void DxfGroupWriter::endLine() {
  buffer_ += kLineEnd;
  flushIfFull();
}

void DxfGroupWriter::flushIfFull() {
  if (buffer_.size() >= kFlushBytes) finish();
}

void DxfGroupWriter::text(int code, std::u16string_view value) {
  codeLine(code);
  codec_.encode(value, buffer_);
  endLine();
}

void DxfGroupWriter::ascii(int code, std::string_view value) {
  codeLine(code);
  buffer_ += value;
  endLine();
}

void DxfGroupWriter::integer(int code, std::int64_t value) {
  codeLine(code);
  appendNumber(buffer_, value);
  endLine();
}

void DxfGroupWriter::real(int code, double value) {
  // The failure is recorded, yet a 0.0 still goes into the buffer, so the code line keeps its
  // value line. finish() writes nothing more once status_ is set.
  if (!std::isfinite(value)) {
    fail(Kv::eInvalidInput, "group code " + std::to_string(code) + " has a value that is not a finite number");
  }
  codeLine(code);
  buffer_ += dxfFormatReal(std::isfinite(value) ? value : 0.0);
  endLine();
}

void DxfGroupWriter::handle(int code, KvDbHandle value) {
  codeLine(code);
  const KvString text = value.text();
  for (KvChar ch : text.view()) buffer_ += static_cast<char>(ch);
  endLine();
}

void DxfGroupWriter::binary(int code, const std::vector<std::uint8_t>& value) {
  codeLine(code);
  for (std::uint8_t byte : value) appendHex(buffer_, byte);
  endLine();
}

void DxfGroupWriter::point(int code, const KvGePoint3d& value, int coordinates) {
  real(code, value.x);
  if (coordinates >= 2) real(code + 10, value.y);
  if (coordinates >= 3) real(code + 20, value.z);
}

void DxfGroupWriter::item(const KvResBuf& value) {
  const int code = value.restype;
  switch (kvDxfCodeKind(code)) {
    case KvResBufKind::kText:
      return text(code, value.text.view());
    case KvResBufKind::kPoint:
      return point(code, value.point, dxfPointCoordinateCount(value));
    case KvResBufKind::kReal:
      return real(code, value.real);
    case KvResBufKind::kInt16:
    case KvResBufKind::kInt32:
    case KvResBufKind::kInt64:
    case KvResBufKind::kBool:
      return integer(code, value.integer);
    case KvResBufKind::kHandle:
      return dxfIsNotAHandle(value) ? text(code, value.text.view()) : handle(code, value.handle);
    case KvResBufKind::kBinary:
      return binary(code, value.binary);
    case KvResBufKind::kNone:
      break;
  }
  fail(Kv::eInvalidDxfCode, "group code " + std::to_string(code) + " is not one the format defines");
}

Kv::ErrorStatus DxfGroupWriter::finish() {
  if (status_ == Kv::eOk && !Norvane::Win::WriteAll(fd_, buffer_)) {
    fail(Kv::eFileWriteError, std::string("writing failed: ") + std::strerror(errno));
  }
  // Cleared after a failure too, so that callers who go on adding groups do not make the buffer
  // grow without end.
  buffer_.clear();
  return status_;
}
