#include "import_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_mtext.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_ge.h"
#include "cadhost/kv_string.h"
#include "host_scopes.h"
#include "import_walker.h"
#include "record_stream.h"

namespace dwgbridge {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
constexpr double kLineSpacing = 1.5;

struct Replacement {
  std::u16string_view code;
  std::u16string_view by;
};

constexpr std::u16string_view kTogglePairs[][2] = {
    {u"\\O", u"\\o"}, {u"%%O", u"%%o"}, {u"\\L", u"\\l"}, {u"%%U", u"%%u"}};
constexpr std::u16string_view kArgumentCodes[] = {u"\\C", u"\\F", u"\\f", u"\\H", u"\\S",
                                                  u"\\T", u"\\Q", u"\\A", u"\\W", u"\\px"};
constexpr Replacement kSymbols[] = {{u"%%c", u"\u00D8"}, {u"%%C", u"\u00D8"}, {u"%%d", u"\u00B0"},
                                    {u"%%D", u"\u00B0"}, {u"%%p", u"\u00B1"}, {u"%%P", u"\u00B1"},
                                    {u"\\~", u" "},      {u"\\{", u"{"},      {u"\\}", u"}"}};
constexpr std::u16string_view kParagraphBreak = u"\\P";

void removeToggles(std::u16string& text) {
  for (const auto& pair : kTogglePairs) {
    for (;;) {
      const std::size_t upper = text.find(pair[0]);
      if (upper != std::u16string::npos) text.erase(upper, pair[0].size());
      const std::size_t lower = text.find(pair[1], upper == std::u16string::npos ? 0 : upper);
      if (lower != std::u16string::npos) text.erase(lower, pair[1].size());
      if (upper == std::u16string::npos && lower == std::u16string::npos) break;
    }
  }
}

// A code whose ";" is missing stays, with its argument.
void removeArgumentCodes(std::u16string& text) {
  for (const std::u16string_view code : kArgumentCodes) {
    for (;;) {
      const std::size_t at = text.find(code);
      if (at == std::u16string::npos) break;
      const std::size_t end = text.find(u';', at);
      if (end == std::u16string::npos) break;
      text.erase(at, end - at + 1);
    }
  }
}

void replaceSymbols(std::u16string& text) {
  for (const Replacement& symbol : kSymbols) {
    for (std::size_t at = text.find(symbol.code); at != std::u16string::npos; at = text.find(symbol.code))
      text.replace(at, symbol.code.size(), symbol.by);
  }
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A Unicode escape is "\U+" and four hexadecimal digits; anything else that
// starts with "\U" is text as written, such as the folder in
// "C:\Users\Ulrich". The code 0 gives no character.
void replaceUnicodeEscapes(std::u16string& text) {
  constexpr std::u16string_view kEscape = u"\\U+";
  constexpr std::size_t kDigits = 4;
  std::size_t from = 0;
  for (std::size_t at = text.find(kEscape); at != std::u16string::npos; at = text.find(kEscape, from)) {
    const std::size_t digitsAt = at + kEscape.size();
    unsigned code = 0;
    std::size_t digits = 0;
    for (; digits < kDigits && digitsAt + digits < text.size(); ++digits) {
      const int digit = hexDigit(text[digitsAt + digits]);
      if (digit < 0) break;
      code = code * 16 + static_cast<unsigned>(digit);
    }
    if (digits < kDigits) {
      from = at + 1;
      continue;
    }
    text.erase(at, kEscape.size() + kDigits);
    if (code != 0) text.insert(at, 1, static_cast<char16_t>(code));
    from = code != 0 ? at + 1 : at;
  }
}

// A doubled brace leaves one; a brace in the first position stays.
void removeBraces(std::u16string& text) {
  for (const char16_t brace : {u'{', u'}'}) {
    std::size_t from = 1;
    for (std::size_t at = text.find(brace, from); at != std::u16string::npos; at = text.find(brace, from)) {
      text.erase(at, 1);
      from = at < text.size() && text[at] == brace ? at + 1 : at;
    }
  }
}

// The record's whole-number height: the height truncated toward zero,
// held within the field's range.
std::int32_t truncatedHeight(double height) {
  constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (!std::isfinite(height)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(height), -kLimit, kLimit));
}

std::int32_t horizontalAlignment(KvDb::TextHorzMode mode) {
  switch (mode) {
    case KvDb::kTextCenter:
    case KvDb::kTextMid: return 0;
    case KvDb::kTextRight: return 1;
    default: return -1;
  }
}

std::int32_t verticalAlignment(KvDb::TextVertMode mode) {
  switch (mode) {
    case KvDb::kTextVertMid: return 0;
    case KvDb::kTextTop: return -1;
    default: return 1;
  }
}

// The angle, in degrees, of the world direction that a direction at `angle`
// radians in an entity's own system takes, seen from above the world XY
// plane. An entity in the world plane keeps its angle as the file gives it,
// unwrapped and unrounded.
double worldRotation(const KvGeMatrix3d& toWorld, double angle) {
  if (toWorld.isEqualTo(KvGeMatrix3d::kIdentity, KvGeTol(0.0, 0.0))) return angle * kDegreesPerRadian;
  KvGeVector3d direction(std::cos(angle), std::sin(angle), 0.0);
  direction.transformBy(toWorld);
  return std::atan2(direction.y, direction.x) * kDegreesPerRadian;
}

void writeFont(std::u16string_view name) {
  Entity_Font font;
  font.name = name;
  font.write(recordStream());
}

// The style's TrueType typeface, or else its font file.
void writeFontOfStyle(KvDbObjectId styleId) {
  KvDbTextStyleTableRecord* opened = nullptr;
  if (kvdbOpenObject(opened, styleId, KvDb::kForRead) != Kv::eOk) return;
  const OpenObject<KvDbTextStyleTableRecord> style(opened);
  KvString typeface;
  bool bold = false;
  bool italic = false;
  int charset = 0;
  int pitchAndFamily = 0;
  if (style->font(typeface, bold, italic, charset, pitchAndFamily) == Kv::eOk && !typeface.isEmpty()) {
    writeFont(typeface.view());
    return;
  }
  const KvString fileName = style->fileName();
  if (!fileName.isEmpty()) writeFont(fileName.view());
}

}  // namespace

KvGePoint3d textAnchor(const KvDbText& text) {
  const KvDb::TextHorzMode horizontal = text.horizontalMode();
  const bool fromPosition = text.isDefaultAlignment() || horizontal == KvDb::kTextAlign || horizontal == KvDb::kTextFit;
  return fromPosition ? text.position() : text.alignmentPoint();
}

std::u16string cleanTextCodes(std::u16string text) {
  removeToggles(text);
  removeArgumentCodes(text);
  replaceSymbols(text);
  replaceUnicodeEscapes(text);
  removeBraces(text);
  return text;
}

std::vector<std::u16string> splitParagraphs(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t from = 0;
  for (std::size_t at = text.find(kParagraphBreak); at != std::u16string::npos;
       at = text.find(kParagraphBreak, from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + kParagraphBreak.size();
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

std::int32_t convertText(ImportContext& context, KvDbEntity* entity) {
  const KvDbText* text = KvDbText::cast(entity);
  if (text == nullptr) return 0;
  const std::u16string cleaned = cleanTextCodes(std::u16string(text->textString().view()));
  // The host keeps a text's points in the text's own coordinate system, as
  // the drawing file does; lines stack along that system's y axis.
  const KvGeMatrix3d toWorld = kvgeObjectToWorld(text->normal());
  const KvGePoint3d anchor = textAnchor(*text);
  const double height = text->height();
  const double rotation = worldRotation(toWorld, text->rotation());
  writeFontOfStyle(text->textStyle());

  const std::vector<std::u16string> lines = splitParagraphs(cleaned);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    Entity_Text record;
    fillEntityHeader(record, *text, context);
    KvGePoint3d position = anchor;
    position.y -= static_cast<double>(n) * kLineSpacing * height;
    record.position = position.transformBy(toWorld);
    record.text = lines[n];
    record.height = height;
    record.roundedHeight = truncatedHeight(height);
    record.rotation = rotation;
    record.horizontalAlignment = horizontalAlignment(text->horizontalMode());
    record.verticalAlignment = verticalAlignment(text->verticalMode());
    record.reserved = 0;
    record.factor = 1.0;
    record.write(recordStream());
  }
  return 1;
}

std::int32_t convertMText(ImportContext& context, KvDbEntity* entity) {
  const KvDbMText* text = KvDbMText::cast(entity);
  if (text == nullptr) return 0;
  FragmentRecordData data;
  fillEntityHeader(data.header, *text, context);
  data.rotation = worldRotation(kvgeObjectToWorld(text->normal()), text->rotation());
  text->explodeFragments(&writeFragment, &data);
  return 1;
}

int writeFragment(KvDbMTextFragment* fragment, void* userData) {
  if (fragment == nullptr || userData == nullptr || fragment->text.isEmpty()) return 1;
  const FragmentRecordData& data = *static_cast<const FragmentRecordData*>(userData);
  if (!fragment->font.isEmpty()) writeFont(fragment->font.view());
  Entity_Text record;
  record.layerHandle = data.header.layerHandle;
  record.lineWeight = data.header.lineWeight;
  record.linetype = data.header.linetype;
  record.pageIndex = data.header.pageIndex;
  record.colourIndex = fragment->color.colorIndex();
  record.position = fragment->location;
  record.text = fragment->text.view();
  record.height = kLineSpacing * fragment->capsHeight;
  record.roundedHeight = truncatedHeight(record.height);
  record.rotation = data.rotation;
  record.horizontalAlignment = -1;
  record.verticalAlignment = 1;
  record.reserved = 0;
  record.factor = 1.0;
  record.write(recordStream());
  return 1;
}

}  // namespace dwgbridge
