/*
 * Measures text and fills drawing text styles from the style records of a database.
 * fromKvDbTextStyle copies a record's font, size and width scale into a style, and extents later
 * chooses its font metrics from what setFont stored. The remaining definitions are destructors and
 * small defaults.
 */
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


void KvGiTextStyle::setFont(const KvString& typeface, const KvString& fontFile) {
  typeface_ = typeface;
  fontFile_ = fontFile;
}

// The typeface wins over the font file; with neither, the advances are asked for with a null font.
// The height is the text size whatever the text, so an empty text measures zero by textSize_.
KvGePoint2d KvGiTextStyle::extents(const KvString& text) const {
  std::shared_ptr<const KvFontMetrics> font;
  if (!typeface_.isEmpty()) {
    font = kvFontMetricsForTypeface(std::u16string_view(typeface_.text(), typeface_.length()), false, false);
  } else if (!fontFile_.isEmpty()) {
    font = kvFontMetricsForFile(std::u16string_view(fontFile_.text(), fontFile_.length()));
  }
  // The width scale stretches only the advances: size 2.5 at scale 0.8 measures characters at 2.0,
  // while the height stays 2.5.
  const double size = textSize_ * xScale_;
  double width = 0.0;
  for (const char32_t character : toCodePoints(std::u16string_view(text.text(), text.length())))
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
  // An empty typeface makes extents fall back to the font file set on the next line.
  if (record->font(typeface, bold, italic, charset, pitchAndFamily) != Kv::eOk) typeface.clear();
  style.setFont(typeface, record->fileName());
  // A record without a positive size leaves the style's own size in place.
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
