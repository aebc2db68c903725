#include "dxf/dxf_text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Closes an iconv descriptor when it goes.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

void appendUtf16le(const char* bytes, std::size_t count, std::u16string& out) {
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    out +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
}

// Decodes code-page bytes through iconv; an invalid or cut-off sequence
// becomes one U+FFFD and decoding goes on after its first byte.
void decodeBytes(iconv_t cd, std::string_view bytes, std::u16string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[1024];
  auto* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof(buffer);
    const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    appendUtf16le(buffer, sizeof(buffer) - outLeft, out);
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    out += kReplacement;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  std::size_t outLeft = sizeof(buffer);
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  appendUtf16le(buffer, sizeof(buffer) - outLeft, out);
}

// The code page of a multibyte escape's digit ("\M+1..." is Shift-JIS).
const char* multibyteCodePage(char16_t digit) {
  switch (digit) {
    case u'1':
      return "CP932";
    case u'2':
      return "CP950";
    case u'3':
      return "CP949";
    case u'4':
      return "CP1361";
    case u'5':
      return "CP936";
    default:
      return nullptr;
  }
}

std::optional<unsigned> hexValue(std::u16string_view text) {
  unsigned value = 0;
  for (char16_t ch : text) {
    int digit;
    if (ch >= u'0' && ch <= u'9') {
      digit = ch - u'0';
    } else if (ch >= u'a' && ch <= u'f') {
      digit = ch - u'a' + 10;
    } else if (ch >= u'A' && ch <= u'F') {
      digit = ch - u'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// "\U+XXXX" at `at`: its code unit.
std::optional<char16_t> unicodeEscapeAt(std::u16string_view text, std::size_t at) {
  if (text.size() - at < 7 || text.substr(at, 3) != u"\\U+") return std::nullopt;
  const auto value = hexValue(text.substr(at + 3, 4));
  if (!value) return std::nullopt;
  return static_cast<char16_t>(*value);
}

// "\M+nXXXX" at `at`: the character its two bytes make in code page n.
std::optional<std::u16string> multibyteEscapeAt(std::u16string_view text, std::size_t at) {
  if (text.size() - at < 8 || text.substr(at, 3) != u"\\M+") return std::nullopt;
  const char* codePage = multibyteCodePage(text[at + 3]);
  const auto value = hexValue(text.substr(at + 4, 4));
  if (codePage == nullptr || !value) return std::nullopt;
  const IconvHandle cd("UTF-16LE", codePage);
  if (!cd.valid()) return std::nullopt;
  const char bytes[2] = {static_cast<char>(*value >> 8), static_cast<char>(*value & 0xFF)};
  std::u16string decoded;
  decodeBytes(cd.get(), std::string_view(bytes, 2), decoded);
  return decoded;
}

bool startsEscape(std::u16string_view text, std::size_t at) {
  return unicodeEscapeAt(text, at).has_value() ||
         (text.size() - at >= 8 && text.substr(at, 3) == u"\\M+" && multibyteCodePage(text[at + 3]) != nullptr &&
          hexValue(text.substr(at + 4, 4)).has_value());
}

std::u16string unescape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch == u'\\') {
      if (const auto unit = unicodeEscapeAt(text, i)) {
        out += *unit;
        i += 6;
        continue;
      }
      if (const auto decoded = multibyteEscapeAt(text, i)) {
        out += *decoded;
        i += 7;
        continue;
      }
    } else if (ch == u'^' && i + 1 < text.size()) {
      const char16_t next = text[i + 1];
      if (next == u' ') {
        out += u'^';
        ++i;
        continue;
      }
      if (next >= u'@' && next <= u'_') {
        out += static_cast<char16_t>(next - u'@');
        ++i;
        continue;
      }
    }
    out += ch;
  }
  return out;
}

void appendUnicodeEscape(char16_t unit, std::u16string& out) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  out += u"\\U+";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
}

// The escapes every release shares: control characters and carets, and a
// backslash that would otherwise start an escape when read back.
std::u16string escape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch < 0x20) {
      out += u'^';
      out += static_cast<char16_t>(ch + u'@');
    } else if (ch == 0x7F || (ch >= 0x80 && ch <= 0x9F)) {
      // DEL and the C1 controls: a code page may give them a control byte.
      appendUnicodeEscape(ch, out);
    } else if (ch == u'^') {
      out += u"^ ";
    } else if (ch == u'\\' && startsEscape(text, i)) {
      appendUnicodeEscape(ch, out);
    } else {
      out += ch;
    }
  }
  return out;
}

KvString toKvString(const std::u16string& units) {
  KvString result;
  result.assign(units.data(), static_cast<std::uint32_t>(units.size()));
  return result;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code pages a $DWGCODEPAGE value may name, as the header writes them,
// and their converters' names. Only code pages that keep ASCII and the
// control bytes as they are: in one that does not (an EBCDIC page), a
// character could turn into a line end and split a value into groups.
struct CodePage {
  std::string_view name;
  const char* iconvName;
};

constexpr CodePage kCodePages[] = {
    {"ANSI_874", "CP874"},       {"ANSI_932", "CP932"},       {"ANSI_936", "CP936"},
    {"ANSI_949", "CP949"},       {"ANSI_950", "CP950"},       {"ANSI_1250", "CP1250"},
    {"ANSI_1251", "CP1251"},     {"ANSI_1252", "CP1252"},     {"ANSI_1253", "CP1253"},
    {"ANSI_1254", "CP1254"},     {"ANSI_1255", "CP1255"},     {"ANSI_1256", "CP1256"},
    {"ANSI_1257", "CP1257"},     {"ANSI_1258", "CP1258"},     {"ANSI_1361", "CP1361"},
    {"DOS437", "CP437"},         {"DOS850", "CP850"},         {"DOS852", "CP852"},
    {"DOS855", "CP855"},         {"DOS857", "CP857"},         {"DOS860", "CP860"},
    {"DOS861", "CP861"},         {"DOS863", "CP863"},         {"DOS864", "CP864"},
    {"DOS865", "CP865"},         {"DOS866", "CP866"},         {"DOS869", "CP869"},
    {"DOS932", "CP932"},         {"MACINTOSH", "MACINTOSH"},  {"BIG5", "BIG5"},
    {"GB2312", "GB2312"},        {"KSC5601", "CP949"},        {"JOHAB", "JOHAB"},
    {"ISO8859-1", "ISO-8859-1"}, {"ISO8859-2", "ISO-8859-2"}, {"ISO8859-3", "ISO-8859-3"},
    {"ISO8859-4", "ISO-8859-4"}, {"ISO8859-5", "ISO-8859-5"}, {"ISO8859-6", "ISO-8859-6"},
    {"ISO8859-7", "ISO-8859-7"}, {"ISO8859-8", "ISO-8859-8"}, {"ISO8859-9", "ISO-8859-9"},
};

constexpr CodePage kWestern = {"ANSI_1252", "CP1252"};

// The code page a header names, in any case; null for one not in the table.
const CodePage* codePageNamed(std::string_view dwgCodePage) {
  for (const CodePage& page : kCodePages) {
    if (page.name.size() != dwgCodePage.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < dwgCodePage.size() && same; ++i) {
      const char ch = dwgCodePage[i];
      same = ((ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch) == page.name[i];
    }
    if (same) return &page;
  }
  return nullptr;
}

// Bytes a value line must not hold for a character: they would end the line
// or read as a control when the file is read back.
bool holdsControlByte(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

struct DxfTextCodec::Converters {
  explicit Converters(const char* codePage) : toUnits("UTF-16LE", codePage), fromUnits(codePage, "UTF-16LE") {}
  IconvHandle toUnits;    // code page -> UTF-16LE
  IconvHandle fromUnits;  // UTF-16LE -> code page
};

DxfTextCodec::DxfTextCodec() = default;
DxfTextCodec::~DxfTextCodec() = default;
DxfTextCodec::DxfTextCodec(DxfTextCodec&&) noexcept = default;
DxfTextCodec& DxfTextCodec::operator=(DxfTextCodec&&) noexcept = default;

DxfTextCodec DxfTextCodec::forCodePage(std::string_view dwgCodePage) {
  DxfTextCodec codec;
  const CodePage* page = codePageNamed(dwgCodePage);
  if (page != nullptr) codec.converters_ = std::make_unique<Converters>(page->iconvName);
  if (!codec.converters_ || !codec.converters_->toUnits.valid() || !codec.converters_->fromUnits.valid()) {
    page = &kWestern;
    codec.known_ = false;
    codec.converters_ = std::make_unique<Converters>(page->iconvName);
  }
  codec.iconvName_ = page->iconvName;
  codec.codePageName_ = std::string(page->name);
  return codec;
}

KvString DxfTextCodec::decode(std::string_view bytes) const {
  bool ascii = true;
  bool escapes = false;
  for (char byte : bytes) {
    ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    escapes = escapes || byte == '\\' || byte == '^';
  }
  // Most values of a drawing (names, markers, short labels) are plain ASCII
  // that holds no escape: they are the text as it is, made without the
  // passes below and their buffers.
  constexpr std::size_t kPlainUnits = 256;
  if (ascii && !escapes && bytes.size() <= kPlainUnits) {
    KvChar plain[kPlainUnits];
    for (std::size_t i = 0; i < bytes.size(); ++i) plain[i] = static_cast<KvChar>(bytes[i]);
    KvString result;
    result.assign(plain, static_cast<std::uint32_t>(bytes.size()));
    return result;
  }
  std::u16string units;
  if (ascii) {
    units.assign(bytes.begin(), bytes.end());
  } else if (isUtf8()) {
    const KvString text = kvStringFromUtf8(bytes);
    units.assign(text.view());
  } else {
    decodeBytes(converters_->toUnits.get(), bytes, units);
  }
  return toKvString(unescape(units));
}

void DxfTextCodec::encode(std::u16string_view text, std::string& out) const {
  const std::u16string escaped = escape(text);
  if (isUtf8()) {
    out += kvStringToUtf8(toKvString(escaped));
    return;
  }
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char16_t unit = escaped[i];
    if (unit < 0x80) {
      out += static_cast<char>(unit);
      continue;
    }
    const std::size_t count = isHighSurrogate(unit) && i + 1 < escaped.size() && isLowSurrogate(escaped[i + 1]) ? 2 : 1;
    iconv_t cd = converters_->fromUnits.get();
    char in[4];
    for (std::size_t k = 0; k < count; ++k) {
      in[2 * k] = static_cast<char>(escaped[i + k] & 0xFF);
      in[2 * k + 1] = static_cast<char>(escaped[i + k] >> 8);
    }
    char encoded[16];
    char* inPtr = in;
    std::size_t inLeft = 2 * count;
    char* outPtr = encoded;
    std::size_t outLeft = sizeof(encoded);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                           iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    if (converted && !holdsControlByte(encoded, sizeof(encoded) - outLeft)) {
      out.append(encoded, sizeof(encoded) - outLeft);
    } else {
      std::u16string escapes;
      for (std::size_t k = 0; k < count; ++k) appendUnicodeEscape(escaped[i + k], escapes);
      out.append(escapes.begin(), escapes.end());
    }
    i += count - 1;
  }
}
