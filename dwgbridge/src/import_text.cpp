#include "import_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_mtext.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "geometry/kv_ge.h"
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

// The rules take the first code of the text each time, and taking one out
// can make a new one of the characters around it ("\\{" gives "\{", then
// "{"). Building the result from the left and rewriting a code as soon as
// its last character arrives does the same, as what is built holds no code,
// without going back over the text.

bool endsWith(std::u16string_view text, std::u16string_view code) {
  return text.size() >= code.size() && text.substr(text.size() - code.size()) == code;
}

// A pass over a text without its code would give the text back: most texts
// hold few codes, so such passes are not run.
bool holds(std::u16string_view text, std::u16string_view code) { return text.find(code) != std::u16string_view::npos; }

// The first "on" code goes with the next "off" code until neither is left.
// The two codes of a pair cannot overlap, so whichever order they go in the
// text ends the same: with neither left.
void removeToggles(std::u16string& text) {
  for (const auto& pair : kTogglePairs) {
    if (!holds(text, pair[0]) && !holds(text, pair[1])) continue;
    std::u16string kept;
    kept.reserve(text.size());
    for (const char16_t c : text) {
      kept.push_back(c);
      for (const std::u16string_view code : pair) {
        if (!endsWith(kept, code)) continue;
        kept.resize(kept.size() - code.size());
        break;
      }
    }
    text = std::move(kept);
  }
}

// A code goes with its argument up to ";". A code whose ";" is missing stays,
// with its argument, and so does every later one: none of them has a ";"
// after it.
void removeArgumentCodes(std::u16string& text) {
  for (const std::u16string_view code : kArgumentCodes) {
    if (!holds(text, code)) continue;
    std::u16string kept;
    kept.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
      kept.push_back(text[at]);
      if (!endsWith(kept, code)) continue;
      const std::size_t end = text.find(u';', at + 1);
      if (end == std::u16string::npos) {
        kept.append(text, at + 1);
        break;
      }
      kept.resize(kept.size() - code.size());
      at = end;
    }
    text = std::move(kept);
  }
}

// Every replacement is shorter than its code, so rewriting ends.
void replaceSymbols(std::u16string& text) {
  for (const Replacement& symbol : kSymbols) {
    if (!holds(text, symbol.code)) continue;
    std::u16string replaced;
    replaced.reserve(text.size());
    for (const char16_t c : text) {
      replaced.push_back(c);
      while (endsWith(replaced, symbol.code))
        replaced.replace(replaced.size() - symbol.code.size(), symbol.code.size(), symbol.by);
    }
    text = std::move(replaced);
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
// "C:\Users\Ulrich". The code 0 gives no character. What an escape gives
// is not read again, so it never starts a new escape.
void replaceUnicodeEscapes(std::u16string& text) {
  constexpr std::u16string_view kEscape = u"\\U+";
  constexpr std::size_t kDigits = 4;
  const std::u16string_view from(text);
  std::u16string replaced;
  replaced.reserve(text.size());
  for (std::size_t at = 0; at < from.size();) {
    unsigned code = 0;
    std::size_t digits = 0;
    if (from.substr(at, kEscape.size()) == kEscape) {
      const std::size_t digitsAt = at + kEscape.size();
      for (; digits < kDigits && digitsAt + digits < from.size(); ++digits) {
        const int digit = hexDigit(from[digitsAt + digits]);
        if (digit < 0) break;
        code = code * 16 + static_cast<unsigned>(digit);
      }
    }
    if (digits < kDigits) {
      replaced.push_back(from[at++]);
      continue;
    }
    if (code != 0) replaced.push_back(static_cast<char16_t>(code));
    at += kEscape.size() + kDigits;
  }
  text = std::move(replaced);
}

// A doubled brace leaves one, a single one goes; a brace in the first
// position stays.
void removeBraces(std::u16string& text) {
  for (const char16_t brace : {u'{', u'}'}) {
    std::u16string kept;
    kept.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (at == 0 || text[at] != brace) {
        kept.push_back(text[at]);
        continue;
      }
      if (at + 1 < text.size() && text[at + 1] == brace) kept.push_back(text[++at]);
    }
    text = std::move(kept);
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
