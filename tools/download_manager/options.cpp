#include "options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

#include "exit_codes.h"

namespace download_manager {
namespace {

enum class Field { kUrl, kTarget, kProductName, kProductVersion, kMaxTime, kChecksum };

// The first kRequired options must be given.
constexpr std::size_t kRequired = 4;
constexpr std::array<std::pair<std::string_view, Field>, 6> kOptionNames{{
    {"-u", Field::kUrl},
    {"-p", Field::kTarget},
    {"--productname", Field::kProductName},
    {"--productversion", Field::kProductVersion},
    {"--maxtime", Field::kMaxTime},
    {"--fileChecksum", Field::kChecksum},
}};

// The product texts become the User-Agent header: a line break in them would
// let an argument add headers of its own.
bool IsHeaderSafe(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool ParseSeconds(std::string_view text, std::uint32_t& seconds) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseSha256(std::string_view text, std::string& hex) {
  if (text.size() != 64 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); }))
    return false;
  hex.clear();
  for (const unsigned char c : text) hex += static_cast<char>(std::tolower(c));
  return true;
}

bool Store(Field field, std::string_view value, Options& options, std::string& error) {
  switch (field) {
    case Field::kUrl:
      options.url = value;
      if (options.url.empty()) error = "-u needs a URL";
      break;
    case Field::kTarget:
      options.target = value;
      if (options.target.empty() || options.target.back() == '/') error = "-p needs the path of a file";
      break;
    case Field::kProductName:
      options.productName = value;
      if (!IsHeaderSafe(value)) error = "--productname must not hold control characters";
      break;
    case Field::kProductVersion:
      options.productVersion = value;
      if (!IsHeaderSafe(value)) error = "--productversion must not hold control characters";
      break;
    case Field::kMaxTime:
      if (!ParseSeconds(value, options.maxSeconds)) error = "--maxtime needs a whole number of seconds";
      break;
    case Field::kChecksum:
      if (!ParseSha256(value, options.sha256.emplace())) error = "--fileChecksum needs 64 hexadecimal digits";
      break;
  }
  return error.empty();
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  std::array<bool, kOptionNames.size()> seen{};
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    const auto known = std::find_if(kOptionNames.begin(), kOptionNames.end(),
                                    [&](const auto& option) { return option.first == name; });
    if (known == kOptionNames.end()) {
      error = "unknown option " + std::string(name);
      return false;
    }
    const std::size_t index = static_cast<std::size_t>(known - kOptionNames.begin());
    if (seen[index]) {
      error = std::string(name) + " given twice";
      return false;
    }
    seen[index] = true;
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return false;
    }
    if (!Store(known->second, argv[i + 1], options, error)) return false;
  }
  for (std::size_t required = 0; required < kRequired; ++required) {
    if (!seen[required]) {
      error = "missing " + std::string(kOptionNames[required].first);
      return false;
    }
  }
  return true;
}

std::string UsageText() {
  std::string text =
      "usage: DownloadManager.exe -u URL -p TARGETFILE --productname N --productversion V\n"
      "                           [--maxtime SECONDS] [--fileChecksum SHA256HEX]\n"
      "Fetches URL into TARGETFILE (written beside it as TARGETFILE.part, renamed\n"
      "over it only when whole and, with --fileChecksum, matching). --maxtime limits\n"
      "the whole transfer; N/V is sent as the User-Agent.\n"
      "exit codes:\n";
  for (const auto& [code, meaning] : kExitCodeMeanings) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int>(code)).ptr;
    text += "  " + std::string(digits, end) + "\t" + std::string(meaning) + "\n";
  }
  return text;
}

}  // namespace download_manager
