// Feeds arbitrary bytes to the file version readers. The first byte chooses
// the format (program, font, colour profile, ICU data, CMap, or the version
// block alone); the rest is written to a file of a name and folder that kind
// is read from. file_versions.h promises a status code for any damaged file,
// and each reader's codes are the ones it lists.
//
// So each seed in seeds/version_fuzzer is its kind's selector byte (0 to 5,
// in the order above) and then the file: `program` is the image that
// testkit::PeImage builds around a version block of 5.1.0.42, as the version
// reader's tests do.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "logging/log_sink.h"
#include "testkit/fuzz_target.h"
#include "utils/file_versions.h"
#include "win/pe_version.h"

namespace {

namespace fs = std::filesystem;
namespace FileUtils = Norvane::KWZUtils::FileUtils;
using testkit::Require;

// Where each kind's file is written, so GetFileKind gives that kind.
constexpr const char* kFiles[] = {"program.exe", "Fonts/font.ttf", "profile.icc", "icu/data.cnv", "CMap/cmap"};

fs::path Write(int kind, std::string_view bytes) {
  const fs::path file = testkit::FuzzFolder() / kFiles[kind];
  fs::create_directories(file.parent_path());
  testkit::WriteFuzzInput(file, bytes);
  return file;
}

bool OneOf(int status, std::initializer_list<int> allowed) {
  for (int code : allowed) {
    if (status == code) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testkit::FuzzFolder();
  Norvane::SetLogSink([](int, const char*) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 6;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (kind == 5) {
    Norvane::Win::VersionResource resource;
    std::string reason;
    const auto read = Norvane::Win::ParseVersionBlock(bytes, resource, reason);
    Require(read == Norvane::Win::VersionRead::kRead || read == Norvane::Win::VersionRead::kMalformed,
            "the version block reader answered neither read nor malformed");
    return 0;
  }

  const fs::path file = Write(kind, bytes);
  const std::wstring path = file.wstring();
  Require(FileUtils::GetFileKind(path, "") == kind, "the file's kind is not the one it was written as");
  std::string version;
  switch (kind) {
    case 0:
      FileUtils::GetPEFileVersion(path, version);
      break;
    case 1:
      Require(OneOf(FileUtils::GetFontVersion(path, version, ""),
                    {0, FileUtils::kFontCorrupted, FileUtils::kFontSignatureNotSupported,
                     FileUtils::kFontHeadTableMissing}),
              "the font reader answered a code it does not list");
      break;
    case 2:
      Require(OneOf(FileUtils::GetColorProfileVersion(path, version, ""), {0, 2, FileUtils::kColorProfileCorrupted}),
              "the colour profile reader answered a code it does not list");
      break;
    case 3:
      Require(OneOf(FileUtils::GetICUFileVersion(path, version, ""), {0, 2, FileUtils::kIcuFormatNotRecognized}),
              "the ICU reader answered a code it does not list");
      break;
    case 4:
      Require(OneOf(FileUtils::GetCMAPFileVersion(path, version, ""), {0, 2, FileUtils::kCMapCorrupted}),
              "the CMap reader answered a code it does not list");
      break;
  }
  FileUtils::GetFileVersion(path, "");
  return 0;
}
