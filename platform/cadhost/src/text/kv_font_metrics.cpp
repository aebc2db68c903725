// Font look-up and advance widths. Names come from drawings, so they are
// outside input: a name only ever selects among the fonts fontconfig knows
// or a file the host's search finds by its last path part, files are read
// through one bounded read, and the number of names remembered is capped.
// The host's file search runs without the registry's lock held, since it is
// the host's code and may itself ask for a font.
#include "text/kv_font_metrics.h"

#include <fcntl.h>
#include <ft2build.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <fontconfig/fontconfig.h>

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cadhost/kv_db_host.h"
#include "cadhost/kv_string.h"
#include "database/kv_db_model_support.h"

namespace {

// Fonts above this size are refused; the largest fonts of a system (full
// CJK collections) stay well below it.
constexpr off_t kMaxFontFileBytes = off_t{64} * 1024 * 1024;
// Longer names are no font names; a drawing could otherwise make every
// look-up hash and compare megabytes.
constexpr std::size_t kMaxNameUnits = 256;
// Names resolved (or found to be no font) are remembered up to this count,
// the least recently used forgotten first: a drawing with endless distinct
// names costs one look-up per name and no more memory, and later drawings'
// names are still looked up.
constexpr std::size_t kMaxRememberedNames = 1024;
constexpr std::size_t kMaxPathUnits = 4096;

constexpr std::array<std::u16string_view, 3> kFontFileExtensions = {u".ttf", u".otf", u".ttc"};

struct FcPatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

struct FcFontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct FcObjectSetDeleter {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};

struct FileDescriptor {
  explicit FileDescriptor(int value) : fd(value) {}
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int fd;
};

// The whole of a regular file of at most kMaxFontFileBytes; empty when it
// is anything else or cannot be read.
std::vector<FT_Byte> readFontFile(const std::string& path) {
  // Non-blocking: a FIFO put where a drawing names its font must not hold the
  // font lock; it is refused as no regular file below.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) return {};
  struct stat status {};
  if (fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
      status.st_size > kMaxFontFileBytes)
    return {};
  std::vector<FT_Byte> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(file.fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) return {};
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

bool isAcceptableName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  for (const char16_t unit : name)
    if (unit < 0x20) return false;
  return true;
}

// The last part of a path written with either separator.
std::u16string_view lastPathPart(std::u16string_view path) {
  const std::size_t separator = path.find_last_of(u"/\\");
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

bool hasFontFileExtension(std::u16string_view name) {
  for (const std::u16string_view extension : kFontFileExtensions) {
    if (name.size() > extension.size() &&
        kvdbEqualNoCase(name.substr(name.size() - extension.size()), extension))
      return true;
  }
  return false;
}

KvString hostText(std::u16string_view text) {
  KvString result;
  result.assign(text.data(), static_cast<std::uint32_t>(text.size()));
  return result;
}

}  // namespace

struct KvFontMetrics::Face {
  std::vector<FT_Byte> bytes;  // FreeType reads the face from here for its whole life
  FT_Face face = nullptr;
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

KvFontMetrics::KvFontMetrics(std::unique_ptr<Face> face) : face_(std::move(face)) {}
KvFontMetrics::~KvFontMetrics() = default;

double KvFontMetrics::advance(char32_t character) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const FT_UInt glyph = FT_Get_Char_Index(face_->face, character);
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face_->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0.0;
  return static_cast<double>(advance) / static_cast<double>(face_->face->units_per_EM);
}

namespace {

// The process's fonts: the FreeType library,
// the faces loaded (by path) and the names resolved to paths.
class FontRegistry {
 public:
  static FontRegistry& instance() {
    // Never destroyed: fonts handed out may outlive static destruction.
    static FontRegistry* registry = new FontRegistry;
    return *registry;
  }

  std::shared_ptr<const KvFontMetrics> byTypeface(std::u16string_view family, bool bold, bool italic) {
    if (!isAcceptableName(family)) return nullptr;
    std::u16string key = kvdbFoldedKey(family);
    key += bold ? u"|b1" : u"|b0";
    key += italic ? u"|i1" : u"|i0";
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto known = remembered(key)) return load(*known);
    const Location location = matchTypeface(family, bold, italic);
    remember(key, location);
    return load(location);
  }

  std::shared_ptr<const KvFontMetrics> byFile(std::u16string_view fileName) {
    const std::u16string_view name = lastPathPart(fileName);
    if (!isAcceptableName(name) || !hasFontFileExtension(name)) return nullptr;
    const std::u16string key = u"file:" + kvdbFoldedKey(name);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (const auto known = remembered(key)) return load(*known);
      const auto& installed = installedFiles();
      if (auto found = installed.find(kvdbFoldedKey(name)); found != installed.end()) {
        const Location location{found->second, 0};
        remember(key, location);
        return load(location);
      }
    }
    const Location searched = searchHost(name);
    std::lock_guard<std::mutex> lock(mutex_);
    remember(key, searched);
    return load(searched);
  }

 private:
  using Location = std::pair<std::string, int>;  // path ("" for none) and face index
  using Recent = std::list<std::pair<std::u16string, Location>>;

  // Fontconfig's own current configuration serves every look-up (a null
  // configuration in its calls), so that the library keeps and frees it.
  FontRegistry() {
    fontconfigReady_ = FcInit() == FcTrue;
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }

  // What a name was resolved to, now the most recently used; none when it
  // is not remembered.
  std::optional<Location> remembered(const std::u16string& key) {
    const auto known = locations_.find(key);
    if (known == locations_.end()) return std::nullopt;
    recent_.splice(recent_.begin(), recent_, known->second);
    return known->second->second;
  }

  void remember(const std::u16string& key, const Location& location) {
    if (auto known = locations_.find(key); known != locations_.end()) {
      known->second->second = location;  // another thread resolved it meanwhile
      recent_.splice(recent_.begin(), recent_, known->second);
      return;
    }
    recent_.emplace_front(key, location);
    locations_.emplace(key, recent_.begin());
    if (recent_.size() <= kMaxRememberedNames) return;
    locations_.erase(recent_.back().first);
    recent_.pop_back();
  }

  // The best face fontconfig has for the family, accepted only when one of
  // its family names is the one asked for.
  Location matchTypeface(std::u16string_view family, bool bold, bool italic) {
    if (!fontconfigReady_) return {};
    FcPatternPtr pattern(FcPatternCreate());
    if (!pattern) return {};
    const std::string familyUtf8 = kvStringToUtf8(hostText(family));
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(familyUtf8.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) return {};
    bool sameFamily = false;
    FcChar8* matchedFamily = nullptr;
    for (int i = 0; !sameFamily && FcPatternGetString(match.get(), FC_FAMILY, i, &matchedFamily) == FcResultMatch; ++i) {
      const KvString name = kvStringFromUtf8(reinterpret_cast<const char*>(matchedFamily));
      sameFamily = kvdbEqualNoCase(name.view(), family);
    }
    FcChar8* file = nullptr;
    if (!sameFamily || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return {};
    int index = 0;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    return {reinterpret_cast<const char*>(file), index};
  }

  // Called without the lock: touches nothing of the registry.
  static Location searchHost(std::u16string_view name) {
    KvDbHostApplicationServices* services = kvdbHostApplicationServices();
    if (services == nullptr) return {};
    std::vector<KvChar> buffer(kMaxPathUnits, 0);
    const KvString text = hostText(name);
    if (services->findFile(buffer.data(), static_cast<int>(buffer.size()), text.text(), nullptr,
                           KvDbHost::kTrueTypeFile) != Kv::eOk)
      return {};
    buffer.back() = 0;
    return {kvStringToUtf8(buffer.data()), 0};
  }

  // The font files fontconfig knows, by their folded file names; listed
  // once, on first use.
  const std::unordered_map<std::u16string, std::string>& installedFiles() {
    if (installedListed_) return installedFiles_;
    installedListed_ = true;
    if (!fontconfigReady_) return installedFiles_;
    FcPatternPtr all(FcPatternCreate());
    std::unique_ptr<FcObjectSet, FcObjectSetDeleter> objects(FcObjectSetBuild(FC_FILE, static_cast<char*>(nullptr)));
    if (!all || !objects) return installedFiles_;
    std::unique_ptr<FcFontSet, FcFontSetDeleter> fonts(FcFontList(nullptr, all.get(), objects.get()));
    if (!fonts) return installedFiles_;
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      const std::string path = reinterpret_cast<const char*>(file);
      const KvString name = kvStringFromUtf8(path);
      installedFiles_.emplace(kvdbFoldedKey(lastPathPart(name.view())), path);
    }
    return installedFiles_;
  }

  std::shared_ptr<const KvFontMetrics> load(const Location& location) {
    const auto& [path, index] = location;
    if (path.empty() || library_ == nullptr) return nullptr;
    const std::string key = path + '\n' + std::to_string(index);
    if (auto loaded = fonts_.find(key); loaded != fonts_.end()) return loaded->second;
    std::shared_ptr<const KvFontMetrics> font = open(path, index);
    fonts_.emplace(key, font);
    return font;
  }

  std::shared_ptr<const KvFontMetrics> open(const std::string& path, int index) {
    auto face = std::make_unique<KvFontMetrics::Face>();
    face->bytes = readFontFile(path);
    if (face->bytes.empty()) return nullptr;
    if (FT_New_Memory_Face(library_, face->bytes.data(), static_cast<FT_Long>(face->bytes.size()), index,
                           &face->face) != 0) {
      face->face = nullptr;
      return nullptr;
    }
    if (!FT_IS_SCALABLE(face->face) || face->face->units_per_EM == 0) return nullptr;
    return std::make_shared<const KvFontMetrics>(std::move(face));
  }

  std::mutex mutex_;  // guards everything below, and every fontconfig and FreeType library call
  bool fontconfigReady_ = false;
  FT_Library library_ = nullptr;
  Recent recent_;  // names resolved, most recently used first
  std::unordered_map<std::u16string, Recent::iterator> locations_;
  std::unordered_map<std::string, std::shared_ptr<const KvFontMetrics>> fonts_;
  bool installedListed_ = false;
  std::unordered_map<std::u16string, std::string> installedFiles_;
};

}  // namespace

std::shared_ptr<const KvFontMetrics> kvFontMetricsForTypeface(std::u16string_view family, bool bold, bool italic) {
  return FontRegistry::instance().byTypeface(family, bold, italic);
}

std::shared_ptr<const KvFontMetrics> kvFontMetricsForFile(std::u16string_view fileName) {
  return FontRegistry::instance().byFile(fileName);
}

double kvCharacterAdvance(const KvFontMetrics* font, char32_t character, double size, double tracking) {
  const double ems = font != nullptr ? font->advance(character) : kFixedAdvance;
  return ems * size + (tracking - 1.0) * size;
}

std::pair<char32_t, std::size_t> codePointAt(std::u16string_view text, std::size_t at) {
  const char16_t unit = text[at];
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, 1};
  if (unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF)
    return {0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00), 2};
  return {kvReplacementCharacter, 1};
}

std::u32string toCodePoints(std::u16string_view text) {
  std::u32string result;
  for (std::size_t at = 0; at < text.size();) {
    const auto [character, units] = codePointAt(text, at);
    result += character;
    at += units;
  }
  return result;
}
