// Writes groups the way drawing files hold them: the code right-aligned in
// three columns on one line, the value on the next, every line ended with
// CR LF; numbers locale-free, reals in the shortest form that reads back to
// the same value, text encoded for the release.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_types.h"
#include "dxf/dxf_text_codec.h"

class DxfGroupWriter {
 public:
  // Writes to `fd`, which the caller keeps open until finish().
  DxfGroupWriter(int fd, DxfTextCodec codec);
  DxfGroupWriter(const DxfGroupWriter&) = delete;
  DxfGroupWriter& operator=(const DxfGroupWriter&) = delete;

  const DxfTextCodec& codec() const { return codec_; }

  void text(int code, std::u16string_view value);
  // Names the format reserves (section, record and table names): ASCII.
  void ascii(int code, std::string_view value);
  void integer(int code, std::int64_t value);
  // A value that is not finite cannot be read back by anyone: it fails the
  // writer with eInvalidInput.
  void real(int code, double value);
  void handle(int code, KvDbHandle value);
  void binary(int code, const std::vector<std::uint8_t>& value);
  // x, y and z (or as many as `coordinates` says) under code, code + 10, code + 20.
  void point(int code, const KvGePoint3d& value, int coordinates = 3);
  // An item as its code's kind says; an item of a code the format does not
  // define fails the writer with eInvalidDxfCode.
  void item(const KvResBuf& value);

  // Writes what is buffered; the first failure stays.
  Kv::ErrorStatus finish();
  Kv::ErrorStatus status() const { return status_; }
  const std::string& message() const { return message_; }
  void fail(Kv::ErrorStatus status, std::string message);

 private:
  void codeLine(int code);
  void endLine();
  void flushIfFull();

  int fd_;
  DxfTextCodec codec_;
  std::string buffer_;
  Kv::ErrorStatus status_ = Kv::eOk;
  std::string message_;
};

// The shortest text that reads back as `value`, with a decimal point so
// that it reads as a real ("1.0", "0.1", "1e+100").
std::string dxfFormatReal(double value);
