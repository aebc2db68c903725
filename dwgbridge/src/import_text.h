// The converters of texts: single-line texts (and every class derived from
// them) cleaned of their formatting codes and split into one Text record
// per paragraph line, multi-line texts as one Text record per fragment the
// host lays them out into; each Text record preceded by a Font record
// where the font is known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import_context.h"
#include "records.h"

class KvDbEntity;
class KvDbText;
struct KvDbMTextFragment;

namespace dwgbridge {

// A Font record of the style's TrueType typeface, or else of its font file
// name, when the style opens and names one; then one Text record per line.
std::int32_t convertText(ImportContext& context, KvDbEntity* entity);
// One Text record per fragment, each after a Font record when the fragment
// names its font. Answers 1 for a multi-line text, 0 for anything else.
std::int32_t convertMText(ImportContext& context, KvDbEntity* entity);

// What the records of one multi-line text's fragments share: layer handle,
// line weight, linetype and page index of the entity header (its colour is
// each fragment's own), and the text's rotation in degrees.
struct FragmentRecordData {
  Entity_Base header;
  double rotation = 0.0;
};

// The fragment callback of the host's layout: writes the fragment's
// records; `userData` is a FragmentRecordData. Answers 1 (go on) always.
int writeFragment(KvDbMTextFragment* fragment, void* userData);

// Where a single-line text stands, in its own coordinate system: its
// position when it is left-aligned on its baseline, aligned or fitted (a
// drawing leaves the alignment point of such text unset), else its
// alignment point.
KvGePoint3d textAnchor(const KvDbText& text);

// The text of a single-line text with its formatting codes removed or
// replaced, paragraph breaks ("\P") left in.
std::u16string cleanTextCodes(std::u16string text);

// The lines a paragraph break ("\P") separates: every piece before a
// break, also an empty one, and the last piece when it is not empty.
std::vector<std::u16string> splitParagraphs(const std::u16string& text);

}  // namespace dwgbridge
