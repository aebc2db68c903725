#include "cadhost/kv_gi.h"

#include <string>

#include "cadhost/kv_db_symtab.h"
#include "text/kv_font_metrics.h"

KvGiSubEntityTraits::~KvGiSubEntityTraits() = default;
KvGiGeometry::~KvGiGeometry() = default;
bool KvGiWorldGeometry::setExtents(const KvGePoint3d*) { return false; }
KvGiGraphicsKernel::~KvGiGraphicsKernel() = default;
KvGiContext::~KvGiContext() = default;
KvGiCommonDraw::~KvGiCommonDraw() = default;
KvGiViewport::~KvGiViewport() = default;

namespace {

// The characters of a UTF-16 text; an unpaired surrogate stands for itself.
std::u32string charactersOf(const KvString& text) {
  std::u32string characters;
  const KvChar* units = text.text();
  const std::uint32_t length = text.length();
  for (std::uint32_t i = 0; i < length; ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      characters.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      characters.push_back(unit);
    }
  }
  return characters;
}

}  // namespace

void KvGiTextStyle::setFont(const KvString& typeface, const KvString& fontFile) {
  typeface_ = typeface;
  fontFile_ = fontFile;
}

KvGePoint2d KvGiTextStyle::extents(const KvString& text) const {
  std::shared_ptr<const KvFontMetrics> font;
  if (!typeface_.isEmpty()) {
    font = kvFontMetricsForTypeface(std::u16string_view(typeface_.text(), typeface_.length()), false, false);
  } else if (!fontFile_.isEmpty()) {
    font = kvFontMetricsForFile(std::u16string_view(fontFile_.text(), fontFile_.length()));
  }
  const double size = textSize_ * xScale_;
  double width = 0.0;
  for (const char32_t character : charactersOf(text))
    width += kvCharacterAdvance(font.get(), character, size, trackingPercent_ / 100.0);
  return {width, textSize_};
}

Kv::ErrorStatus fromKvDbTextStyle(KvDbObjectId textStyle, KvGiTextStyle& style) {
  KvDbTextStyleTableRecord* record = nullptr;
  if (const Kv::ErrorStatus status = kvdbOpenObject(record, textStyle, KvDb::kForRead); status != Kv::eOk)
    return status;
  KvString typeface;
  bool bold = false;
  bool italic = false;
  int charset = 0;
  int pitchAndFamily = 0;
  if (record->font(typeface, bold, italic, charset, pitchAndFamily) != Kv::eOk) typeface.clear();
  style.setFont(typeface, record->fileName());
  if (record->textSize() > 0.0) style.setTextSize(record->textSize());
  style.setXScale(record->xScale());
  record->close();
  return Kv::eOk;
}

namespace ShareDB {

void disableVisualStyleEdgeModifiers(KvGiSubEntityTraits& traits, const KvGiContext* /*context*/, bool modifiers,
                                     bool /*silhouettes*/, bool /*haloGap*/) {
  // Only the modifiers are modelled: the host draws no silhouettes and no
  // halo gaps.
  if (modifiers) traits.setEdgeModifiersDisabled(true);
}

}  // namespace ShareDB
