// The layout of multi-line text: its inline codes read into runs of one
// format, the runs broken into lines and placed by the attachment point.
//
// Inline codes: "\P" ends a paragraph and "\N" a column (laid out as a
// paragraph); "\~" is a space that does not break; "\\", "\{", "\}" stand
// for the character; "{" and "}" open and close a group that restores the
// format at its end (deeper than kMaxGroupDepth, braces only count);
// "\f<face>|b<0/1>|i<0/1>|c<n>|p<n>;" a TrueType typeface, "\F<file>;" a
// font file, "\H<h>;" a height and "\H<h>x;" a height relative to the
// current one, "\C<index>;" a colour index (0 by block, 256 by layer),
// "\c<n>;" a true colour (0xBBGGRR), "\L \l \O \o \K \k" underline,
// overline and strike-through on and off, "\Q<degrees>;" the oblique angle,
// "\T<f>;" tracking, "\W<f>;" the width factor, "\A<n>;" the vertical
// alignment and "\p...;" paragraph settings (both read and not laid out),
// "\S<top>^<bottom>;" (or "#", "/") a stack, "\U+XXXX" (exactly four hex
// digits) a character, "%%d" "%%c" "%%p" the degree, diameter and
// plus-minus signs, "%%%" a percent sign. A code that is malformed (an
// argument without its ";" within a bound, a number that is not one) is
// text as written; a relative height that would leave the finite numbers
// is read and passed over.
//
// The width model: a character advances by its glyph's advance in ems
// (FreeType: font units over units per em) times the run's height and
// width factor when the run's font resolves to a TrueType or OpenType
// face, else by a fixed kFixedAdvance ems (shape fonts, unknown faces);
// tracking adds (tracking − 1) × height × width factor after each
// character. A stack is as wide as its wider part, each part centred over
// that width; its parts are kStackScale × the height high, the top one's
// baseline kStackTopRise × the height above the line's, the bottom one's
// kStackBottomDrop × the height below it.
//
// Lines: with a width above 0, words (split at spaces) wrap so that no
// line's advance exceeds the width, unless a single word is wider, which
// then stands alone; the spaces at a break are dropped. Each line is as
// high as its highest run (an empty line as the height in force), the
// first baseline lies that height below the top, and each next baseline
// lies 5/3 × its line's height × the line spacing factor below the one
// before. The block's top-left corner is then moved so that the attachment
// point lands on the origin: a middle row moves it up by half the distance
// from the top to the last baseline, a bottom row by all of it; a centre
// column moves each line left by half its advance, a right column by all
// of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cadhost/kv_cm.h"

namespace kvmtext {

constexpr double kStackScale = 0.7;
constexpr double kStackTopRise = 0.5;     // × the height, above the baseline
constexpr double kStackBottomDrop = 0.3;  // × the height, below the baseline
constexpr double kLineSpacing = 5.0 / 3.0;
constexpr int kMaxGroupDepth = 64;

// The font a run asks for: a TrueType typeface with its style, or a font
// file by name; an empty name is no font.
struct FontChoice {
  std::u16string name;
  bool isTypeface = false;
  bool bold = false;
  bool italic = false;
  bool operator==(const FontChoice& other) const = default;
};

struct RunFormat {
  FontChoice font;
  double height = 1.0;
  double widthFactor = 1.0;
  double obliqueAngle = 0.0;  // radians
  double tracking = 1.0;
  KvCmColor color;
  bool underlined = false;
  bool overlined = false;
  bool strikethrough = false;
  bool operator==(const RunFormat& other) const = default;
};

enum class StackPart { kNone, kTop, kBottom };

// A run of one format on one line, placed in the text's own plane: x
// along the text's direction, y up, the origin at the attachment point.
struct Fragment {
  std::u16string text;
  RunFormat format;
  double x = 0.0;  // baseline start
  double y = 0.0;
  double advance = 0.0;
  StackPart stack = StackPart::kNone;
};

struct Settings {
  RunFormat base;              // the format before any code
  double width = 0.0;          // wrapping width; 0 or below does not wrap
  int attachment = 1;          // 1..9; others count as 1 (top left)
  double lineSpacingFactor = 1.0;
};

std::vector<Fragment> layOut(std::u16string_view contents, const Settings& settings);

}  // namespace kvmtext
