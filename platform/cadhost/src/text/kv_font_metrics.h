// Advance widths of the TrueType and OpenType fonts of the system, found by
// typeface through fontconfig or by file name, and measured with FreeType.
// Fonts are loaded once per process and shared; every function here may be
// called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

class KvFontMetrics {
 public:
  struct Face;
  explicit KvFontMetrics(std::unique_ptr<Face> face);
  ~KvFontMetrics();
  KvFontMetrics(const KvFontMetrics&) = delete;
  KvFontMetrics& operator=(const KvFontMetrics&) = delete;

  // The advance of a character in ems (font units over the font's units
  // per em); a character the font lacks has the advance of its missing
  // glyph.
  double advance(char32_t character) const;

 private:
  mutable std::mutex mutex_;  // guards face_: a FreeType face serves one thread at a time
  std::unique_ptr<Face> face_;
};

// The face of a typeface in the style asked for; null when fontconfig has
// no face of that family (compared without regard to case), so that an
// unknown name never stands for some other font.
std::shared_ptr<const KvFontMetrics> kvFontMetricsForTypeface(std::u16string_view family, bool bold, bool italic);

// The face of a font file named by a drawing ("arial.ttf"): only its last
// path part counts, it must end in .ttf, .otf or .ttc, and it is looked for
// among the files fontconfig knows, then through the host services'
// file search. Null for any other name (shape fonts among them) or a file
// that is not there, too large or not a font.
std::shared_ptr<const KvFontMetrics> kvFontMetricsForFile(std::u16string_view fileName);

// The advance of a character drawn `size` high (times the width factor)
// with `tracking` (1 for normal spacing): the face's glyph advance, or a
// fixed one em for a null face (shape fonts, faces not found); tracking
// adds (tracking - 1) x size after it.
inline constexpr double kFixedAdvance = 1.0;
double kvCharacterAdvance(const KvFontMetrics* font, char32_t character, double size, double tracking);

// The character that stands for a unit of text that is no character.
inline constexpr char32_t kvReplacementCharacter = 0xFFFD;
// The code point at `at` of UTF-16 text (a surrogate pair counts as one; a
// lone surrogate is the replacement character) and how many units it took.
std::pair<char32_t, std::size_t> codePointAt(std::u16string_view text, std::size_t at);
std::u32string toCodePoints(std::u16string_view text);
