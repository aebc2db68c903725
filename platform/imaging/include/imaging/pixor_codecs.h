// The toolkit's format codecs: one per image format it knows, each with a
// stable number, a name and its file extensions. A file's codec is found
// by its content, not its name. Only formats listed here are ever decoded.
#pragma once

#include <string>
#include <vector>

namespace Pixor {

class FormatCodec {
 public:
  FormatCodec(int number, std::string name, std::vector<std::string> extensions, int backendFormat)
      : number_(number), name_(std::move(name)), extensions_(std::move(extensions)), backend_(backendFormat) {}
  FormatCodec(const FormatCodec&) = delete;
  FormatCodec& operator=(const FormatCodec&) = delete;
  virtual ~FormatCodec() = default;

  // The codec's number in the toolkit's list of available formats.
  int number() const { return number_; }
  const std::string& name() const { return name_; }
  // Upper case, without the dot; the first is the format's usual one.
  const std::vector<std::string>& extensions() const { return extensions_; }
  // The decoding library's own format number.
  int backendFormat() const { return backend_; }

 private:
  int number_;
  std::string name_;
  std::vector<std::string> extensions_;
  int backend_;
};

// Windows and OS/2 bitmaps, whose one-bit images name their two colours.
class BmpFormatCodec : public FormatCodec {
 public:
  using FormatCodec::FormatCodec;
};

// Camera raw files: the toolkit recognises them but a drawing does not
// take them as images.
inline constexpr int kCameraRawFormat = 17;

class PixorFormatCodecLibrary {
 public:
  // The codec of the available-format number, or null.
  static const FormatCodec* getFormatCodec(int number);
  // The codec of a decoding-library format number, or null.
  static const FormatCodec* codecOfBackendFormat(int backendFormat);
  // Every available codec, in number order.
  static std::vector<const FormatCodec*> codecs();
};

}  // namespace Pixor
