// Reads the inline codes of multi-line text into atoms (characters, spaces,
// paragraph ends, stacks) with their formats, then breaks them into lines
// and runs. The contents come from drawings: every argument is looked for
// within a bound, groups nest to a bound, and the work stays linear in the
// length of the text.
#include "text/kv_mtext_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/kv_font_metrics.h"

namespace kvmtext {
namespace {

// An argument ends with ";" within this many units, or the code is text.
constexpr std::size_t kMaxArgumentUnits = 256;
constexpr char32_t kReplacement = kvReplacementCharacter;
constexpr char32_t kDegreeSign = 0x00B0;
constexpr char32_t kDiameterSign = 0x00D8;
constexpr char32_t kPlusMinusSign = 0x00B1;
constexpr std::int64_t kMaxColourIndex = 256;
constexpr std::int64_t kMaxTrueColour = 0xFFFFFF;

// Kept as code points, so measuring and writing out walk whole characters. Either part may be
// empty.
struct Stack {
  std::u32string top;
  std::u32string bottom;
};

// The smallest piece the layout places. `format` is an index into Parser::formats, so a long
// stretch in one format shares a single entry; `character` stays 0 for paragraph ends and stacks.
struct Atom {
  enum class Kind : std::uint8_t { kCharacter, kSpace, kParagraph, kStack };
  Kind kind = Kind::kCharacter;
  char32_t character = 0;
  std::uint32_t format = 0;
  std::uint32_t stack = 0;  // index into the stacks, for a stack
};

// The whole text must be one finite number: "2.5" gives 2.5, while "2.5x", "+2" and " 2" give
// none. from_chars ignores the locale, so the decimal point is a dot everywhere.
std::optional<double> parseNumber(std::u16string_view text) {
  if (text.empty() || text.size() > kMaxArgumentUnits) return std::nullopt;
  std::string narrow;
  for (const char16_t unit : text) {
    // Checked before narrowing, since the cast drops the high byte and would turn U+0131 into the
    // digit "1".
    if (unit >= 0x80) return std::nullopt;
    narrow += static_cast<char>(unit);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  if (error != std::errc() || end != narrow.data() + narrow.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Reads through a double, so "3.0" and "1e2" count as integers. The bounds are inclusive and are
// tested before the cast, which keeps the cast within range.
std::optional<std::int64_t> parseInteger(std::u16string_view text, std::int64_t low, std::int64_t high) {
  const std::optional<double> value = parseNumber(text);
  if (!value || *value != std::floor(*value) || *value < static_cast<double>(low) ||
      *value > static_cast<double>(high))
    return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

std::optional<double> parsePositive(std::u16string_view text) {
  const std::optional<double> value = parseNumber(text);
  if (!value || !(*value > 0.0)) return std::nullopt;
  return value;
}

int hexDigit(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

// Example: U+1F600 less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00. Lone surrogates do
// not get here, as the parser has already replaced them.
void appendUtf16(std::u16string& out, char32_t character) {
  if (character < 0x10000) {
    out += static_cast<char16_t>(character);
    return;
  }
  character -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (character >> 10));
  out += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
}

// Walks the text once, keeping the format in force in current_ and stamping it on each atom added.
// The text is held as a view, so it must outlive run().
class Parser {
 public:
  Parser(std::u16string_view text, const RunFormat& base) : text_(text), current_(base) {}

  void run() {
    while (at_ < text_.size()) step();
    // Also ensures that `formats` has an entry when the text is empty, because the layout indexes
    // it with endFormat.
    endFormat = formatIndex();
  }

  std::vector<Atom> atoms;
  // An entry is added when an atom needs a format that differs from the last entry, so formats A,
  // B, A take three entries.
  std::vector<RunFormat> formats;
  std::vector<Stack> stacks;
  std::uint32_t endFormat = 0;  // in force at the end, for a last paragraph without atoms

 private:
  void step() {
    const char16_t unit = text_[at_];
    // Codes come before braces so that "\{" is a character and opens no group. A refused code
    // leaves at_ unmoved, and the backslash then goes through the plain text path below.
    if (unit == u'\\' && code()) return;
    if (unit == u'{') {
      openGroup();
      ++at_;
      return;
    }
    if (unit == u'}') {
      closeGroup();
      ++at_;
      return;
    }
    if (unit == u'%' && symbol()) return;
    const auto [character, units] = codePointAt(text_, at_);
    at_ += units;
    if (character == u'\n') {
      add(Atom::Kind::kParagraph, 0);
    } else if (character == u' ' || character == u'\t') {
      add(Atom::Kind::kSpace, u' ');
    } else if (character >= 0x20) {
      // Other control characters are consumed without an atom, so "\r\n" ends one paragraph, not
      // two.
      add(Atom::Kind::kCharacter, character);
    }
  }

  void add(Atom::Kind kind, char32_t character, std::uint32_t stack = 0) {
    atoms.push_back(Atom{kind, character, formatIndex(), stack});
  }

  // Called when an atom is added rather than when a code is read, so format changes with no text
  // between them leave no entries behind.
  std::uint32_t formatIndex() {
    if (formats.empty() || !(formats.back() == current_)) formats.push_back(current_);
    return static_cast<std::uint32_t>(formats.size() - 1);
  }

  // Saves the format that the matching "}" brings back. Past the depth bound a group is merely
  // counted, which bounds the memory and still pairs its "}" with it.
  void openGroup() {
    if (groups_.size() < static_cast<std::size_t>(kMaxGroupDepth)) {
      groups_.push_back(current_);
    } else {
      ++uncountedGroups_;
    }
  }

  // A "}" without its "{" closes nothing.
  void closeGroup() {
    // Uncounted groups are the innermost ones, so they close first; popping here would restore the
    // format of an outer group too early.
    if (uncountedGroups_ > 0) {
      --uncountedGroups_;
      return;
    }
    if (groups_.empty()) return;
    current_ = std::move(groups_.back());
    groups_.pop_back();
  }

  // "%%d", "%%c", "%%p", "%%%" at at_; false leaves the "%" as text.
  bool symbol() {
    if (text_.size() - at_ < 3 || text_[at_ + 1] != u'%') return false;
    char32_t character = 0;
    switch (text_[at_ + 2]) {
      case u'd': case u'D': character = kDegreeSign; break;
      case u'c': case u'C': character = kDiameterSign; break;
      case u'p': case u'P': character = kPlusMinusSign; break;
      case u'%': character = u'%'; break;
      default: return false;
    }
    add(Atom::Kind::kCharacter, character);
    at_ += 3;
    return true;
  }

  // The argument of a code whose letter is at at_ + 1, up to its ";"; none
  // when the ";" is not within the bound.
  std::optional<std::u16string_view> argument() {
    // code() has checked that the letter exists, so `start` is at most the length of the text and
    // the search and substr stay in range.
    const std::size_t start = at_ + 2;
    const std::size_t end = semicolonFrom(start);
    if (end >= text_.size() || end - start > kMaxArgumentUnits) return std::nullopt;
    return text_.substr(start, end - start);
  }

  // The first ";" at or after `from` (the length when none). Callers ask
  // from positions that never go back, so each unit is looked at once
  // however many codes lack their ";".
  std::size_t semicolonFrom(std::size_t from) {
    // A remembered ";" at or after `from` is still the first one. A miss is stored as the text's
    // length, which no later `from` exceeds, so the text is not searched again.
    if (!semicolonSearched_ || semicolon_ < from) {
      semicolon_ = std::min(text_.find(u';', from), text_.size());
      semicolonSearched_ = true;
    }
    return semicolon_;
  }

  // A code at at_ (a backslash); false when it is none or malformed, and
  // then the backslash is text.
  bool code() {
    if (at_ + 1 >= text_.size()) return false;
    const char16_t letter = text_[at_ + 1];
    switch (letter) {
      case u'P':
      case u'N':
        add(Atom::Kind::kParagraph, 0);
        at_ += 2;
        return true;
      case u'~':
        // A character rather than a space atom, so a line is not broken here and the blank is not
        // dropped at a line end.
        add(Atom::Kind::kCharacter, u' ');
        at_ += 2;
        return true;
      case u'\\':
      case u'{':
      case u'}':
        add(Atom::Kind::kCharacter, letter);
        at_ += 2;
        return true;
      case u'L': case u'l': current_.underlined = letter == u'L'; at_ += 2; return true;
      case u'O': case u'o': current_.overlined = letter == u'O'; at_ += 2; return true;
      case u'K': case u'k': current_.strikethrough = letter == u'K'; at_ += 2; return true;
      case u'U': return unicode();
      default: break;
    }
    // The codes above have no ";" and must be handled first, or "\P" would take the text up to the
    // next ";" as its argument.
    const std::optional<std::u16string_view> value = argument();
    if (!value || !applyArgumentCode(letter, *value)) return false;
    // Backslash, letter, argument and ";": "\H2.5;" takes 2 + 3 + 1 = 6 units.
    at_ += 2 + value->size() + 1;
    return true;
  }

  // "\U+XXXX": exactly four hex digits.
  bool unicode() {
    // Seven units in all: "\U+00B0" gives the degree sign.
    if (text_.size() - at_ < 7 || text_[at_ + 2] != u'+') return false;
    char32_t character = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = hexDigit(text_[at_ + 3 + i]);
      if (digit < 0) return false;
      character = character * 16 + static_cast<char32_t>(digit);
    }
    // Each escape stands alone, so a surrogate pair written as two escapes gives two replacement
    // characters.
    if (character >= 0xD800 && character <= 0xDFFF) character = kReplacement;
    add(character == u' ' ? Atom::Kind::kSpace : Atom::Kind::kCharacter, character);
    at_ += 7;
    return true;
  }

  // Applies a code to current_, or adds a stack atom. Each branch that returns false does so
  // before changing anything, so a refused code can be shown as text without side effects.
  bool applyArgumentCode(char16_t letter, std::u16string_view value) {
    switch (letter) {
      case u'f': return typeface(value);
      case u'F': return fontFile(value);
      case u'H': return height(value);
      case u'C': {
        const auto index = parseInteger(value, 0, kMaxColourIndex);
        if (!index) return false;
        current_.color.setColorIndex(static_cast<std::uint16_t>(*index));
        return true;
      }
      case u'c': {
        const auto rgb = parseInteger(value, 0, kMaxTrueColour);
        if (!rgb) return false;
        // The lowest byte is passed first: 255 gives setRGB(255, 0, 0) and 0xFF0000 gives
        // setRGB(0, 0, 255).
        current_.color.setRGB(static_cast<std::uint8_t>(*rgb), static_cast<std::uint8_t>(*rgb >> 8),
                              static_cast<std::uint8_t>(*rgb >> 16));
        return true;
      }
      case u'Q': {
        const auto degrees = parseNumber(value);
        if (!degrees) return false;
        // Degrees become radians, 15 giving about 0.2618; zero and negative angles are accepted.
        current_.obliqueAngle = *degrees * std::numbers::pi / 180.0;
        return true;
      }
      case u'T': return setPositive(value, current_.tracking);
      case u'W': return setPositive(value, current_.widthFactor);
      // Checked so that the code is consumed, but not stored: "\A1;" vanishes from the text while
      // "\A3;" stays in it.
      case u'A': return parseInteger(value, 0, 2).has_value();
      case u'p': return true;
      case u'S': return stack(value);
      default: return false;
    }
  }

  static bool setPositive(std::u16string_view value, double& target) {
    const auto number = parsePositive(value);
    if (!number) return false;
    target = *number;
    return true;
  }

  // A trailing "x" multiplies the height in force: at height 2.5, "2x" gives 5, while "2" sets 2.
  bool height(std::u16string_view value) {
    const bool relative = !value.empty() && (value.back() == u'x' || value.back() == u'X');
    const auto number = parsePositive(relative ? value.substr(0, value.size() - 1) : value);
    if (!number) return false;
    const double height = relative ? current_.height * *number : *number;
    // Repeated factors can overflow to infinity or sink to zero. The code is then still consumed,
    // but the last usable height stays.
    if (std::isfinite(height) && height > 0.0) current_.height = height;
    return true;
  }

  // "<face>|b1|i0|c0|p34": an empty face keeps the one in force and takes
  // the style; options the layout has no use for are read and passed over.
  bool typeface(std::u16string_view value) {
    // Example: "Arial|b1|i0" selects Arial, bold on and italic off. A style option that is absent
    // keeps its present value, and the digit after "b" or "i" turns the style on when it is "1".
    std::size_t bar = value.find(u'|');
    const std::u16string_view face = value.substr(0, bar);
    FontChoice font = current_.font;
    if (!face.empty()) {
      font.name = std::u16string(face);
      font.isTypeface = true;
    }
    while (bar != std::u16string_view::npos) {
      const std::size_t next = value.find(u'|', bar + 1);
      const std::u16string_view option = value.substr(bar + 1, next == std::u16string_view::npos ? next : next - bar - 1);
      if (option.size() == 2 && (option[0] == u'b' || option[0] == u'i')) {
        (option[0] == u'b' ? font.bold : font.italic) = option[1] == u'1';
      }
      bar = next;
    }
    current_.font = std::move(font);
    return true;
  }

  bool fontFile(std::u16string_view value) {
    const std::u16string_view file = value.substr(0, value.find(u'|'));
    if (file.empty()) return false;
    // Replaces the whole choice, so bold and italic from an earlier typeface code do not carry
    // over to a font file.
    current_.font = FontChoice{std::u16string(file), false, false, false};
    return true;
  }

  // "<top>^<bottom>", "<top>/<bottom>" or "<top>#<bottom>"; the space the
  // format puts after a "^" is not part of the bottom.
  bool stack(std::u16string_view value) {
    // The first separator splits the parts and later ones belong to the bottom: "1/2" gives "1"
    // over "2". Which separator was used is not kept, and codes inside the parts are not
    // interpreted.
    const std::size_t separator = value.find_first_of(u"^/#");
    if (separator == std::u16string_view::npos) return false;
    std::u16string_view bottom = value.substr(separator + 1);
    if (value[separator] == u'^' && !bottom.empty() && bottom.front() == u' ') bottom.remove_prefix(1);
    stacks.push_back(Stack{toCodePoints(value.substr(0, separator)), toCodePoints(bottom)});
    add(Atom::Kind::kStack, 0, static_cast<std::uint32_t>(stacks.size() - 1));
    return true;
  }

  std::u16string_view text_;
  std::size_t at_ = 0;
  std::size_t semicolon_ = 0;
  bool semicolonSearched_ = false;
  RunFormat current_;
  std::vector<RunFormat> groups_;
  std::size_t uncountedGroups_ = 0;  // groups opened past kMaxGroupDepth
};

// Advances by format, with each format's font looked up once.
class Measure {
 public:
  // The font slots are sized here and the formats held by reference, so parsing must be finished
  // before this is built.
  explicit Measure(const std::vector<RunFormat>& formats) : formats_(formats), fonts_(formats.size()) {}

  double character(std::uint32_t format, char32_t character, double scale = 1.0) {
    const RunFormat& run = formats_[format];
    // Example: height 2.5 and width factor 0.8 give size 2; a glyph of 0.5 em with tracking 1.2
    // then advances 0.5 * 2 + 0.2 * 2 = 1.4.
    const double size = run.height * scale * run.widthFactor;
    return kvCharacterAdvance(fontOf(format), character, size, run.tracking);
  }

  double text(std::uint32_t format, const std::u32string& text, double scale) {
    double advance = 0.0;
    for (const char32_t c : text) advance += character(format, c, scale);
    return advance;
  }

 private:
  const KvFontMetrics* fontOf(std::uint32_t format) {
    auto& slot = fonts_[format];
    if (!slot) {
      const FontChoice& font = formats_[format].font;
      // Filled before the look-up, so an empty name also counts as done. The outer optional tells
      // "not looked up yet" from "no such font", which saves asking the registry again for each
      // character.
      slot.emplace();
      if (!font.name.empty()) {
        *slot = font.isTypeface ? kvFontMetricsForTypeface(font.name, font.bold, font.italic)
                                : kvFontMetricsForFile(font.name);
      }
    }
    return slot->get();
  }

  const std::vector<RunFormat>& formats_;
  // Filled on first use; a null font inside means the fixed advance.
  std::vector<std::optional<std::shared_ptr<const KvFontMetrics>>> fonts_;
};

// Holds indexes into the parser's atoms. `hasWord` tells a line with a word from one that has at
// most leading spaces, which matters when deciding to break.
struct Line {
  std::vector<std::size_t> atoms;
  double advance = 0.0;
  double height = 0.0;
  bool hasWord = false;
};

// Measures the atoms, breaks paragraphs into lines_, then places the lines and joins their atoms
// into fragments. It refers to the parser and the settings without copying them, so both must
// outlive it.
class Layout {
 public:
  Layout(Parser& parsed, const Settings& settings)
      : parsed_(parsed), settings_(settings), measure_(parsed.formats), advances_(parsed.atoms.size(), 0.0) {}

  std::vector<Fragment> run() {
    const std::vector<Atom>& atoms = parsed_.atoms;
    for (std::size_t i = 0; i < atoms.size(); ++i) advances_[i] = advanceOf(atoms[i]);
    std::size_t begin = 0;
    // Runs one step past the last atom to close the final paragraph, which has no end atom. Text
    // that ends in "\P" therefore gets an empty last line, which counts towards the depth.
    for (std::size_t i = 0; i <= atoms.size(); ++i) {
      if (i < atoms.size() && atoms[i].kind != Atom::Kind::kParagraph) continue;
      const std::uint32_t format = i < atoms.size() ? atoms[i].format : parsed_.endFormat;
      breakParagraph(begin, i, parsed_.formats[format].height);
      begin = i + 1;
    }
    return place();
  }

 private:
  double advanceOf(const Atom& atom) {
    if (atom.kind == Atom::Kind::kStack) {
      const Stack& stack = parsed_.stacks[atom.stack];
      // Top and bottom share the same stretch of the line, so the wider one sets the stack's
      // advance.
      return std::max(measure_.text(atom.format, stack.top, kStackScale),
                      measure_.text(atom.format, stack.bottom, kStackScale));
    }
    return measure_.character(atom.format, atom.character);
  }

  // A zero, negative or non-finite width means no wrapping; lines then end at paragraph ends
  // alone.
  bool wraps() const { return settings_.width > 0.0 && std::isfinite(settings_.width); }

  void append(Line& line, std::size_t atom) {
    line.atoms.push_back(atom);
    line.advance += advances_[atom];
    line.height = std::max(line.height, parsed_.formats[parsed_.atoms[atom].format].height);
  }

  void finish(Line& line, double heightInForce) {
    // With no atoms the height would be 0 and a blank line would take no room.
    if (line.atoms.empty()) line.height = heightInForce;
    lines_.push_back(std::move(line));
    // Moving from a Line leaves its numbers and flag as they were, so without this reset the next
    // line would start with the old advance and hasWord.
    line = Line();
  }

  // Fills lines greedily, word by word. With width 10, words of 4 and 5 and a space of 1 just fit,
  // as 4 + 1 + 5 is not above 10; another space and word go to the next line.
  void breakParagraph(std::size_t begin, std::size_t end, double heightInForce) {
    const std::vector<Atom>& atoms = parsed_.atoms;
    Line line;
    std::vector<std::size_t> spaces;  // breaking spaces since the last word
    std::size_t i = begin;
    while (i < end) {
      if (atoms[i].kind == Atom::Kind::kSpace) {
        spaces.push_back(i++);
        continue;
      }
      std::size_t wordEnd = i;
      double word = 0.0;
      // A word is everything up to the next breaking space, stacks and no-break spaces included,
      // so these are not split from their neighbours.
      for (; wordEnd < end && atoms[wordEnd].kind != Atom::Kind::kSpace; ++wordEnd) word += advances_[wordEnd];
      double gap = 0.0;
      for (const std::size_t space : spaces) gap += advances_[space];
      // The first word of a line is placed however wide it is; without the hasWord test an
      // overlong word would leave an empty line before it.
      if (wraps() && line.hasWord && line.advance + gap + word > settings_.width) {
        // The spaces at the break go to neither line, so they do not shift centred or
        // right-aligned lines.
        finish(line, heightInForce);
      } else {
        for (const std::size_t space : spaces) append(line, space);
      }
      spaces.clear();
      for (; i < wordEnd; ++i) append(line, i);
      line.hasWord = true;
    }
    // Spaces at the end of a paragraph are kept, even past the width, and count in the line's
    // advance.
    for (const std::size_t space : spaces) append(line, space);
    finish(line, heightInForce);
  }

  std::vector<Fragment> place() {
    const double spacing = settings_.lineSpacingFactor > 0.0 && std::isfinite(settings_.lineSpacingFactor)
                               ? settings_.lineSpacingFactor
                               : 1.0;
    std::vector<double> baselines;
    double y = 0.0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      // y falls from the top at 0. The first baseline lies one line height down, and each later
      // step uses the height of the line it leads to, so a tall line makes room above itself.
      y -= i == 0 ? lines_[i].height : kLineSpacing * lines_[i].height * spacing;
      baselines.push_back(y);
    }
    // Attachments run row by row from the top left: 6 gives row 1 and column 2, middle right.
    // Values outside 1 to 9 count as 1.
    const int attachment = settings_.attachment >= 1 && settings_.attachment <= 9 ? settings_.attachment : 1;
    const int row = (attachment - 1) / 3;
    const int column = (attachment - 1) % 3;
    // Reaches from the top to the last baseline, not below it. Baselines at -2 and -6 give depth
    // 6, so a middle row moves them to 1 and -3 and a bottom row to 4 and 0.
    const double depth = baselines.empty() ? 0.0 : -baselines.back();
    const double rise = row == 0 ? 0.0 : row == 1 ? depth / 2.0 : depth;
    std::vector<Fragment> fragments;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const double shift = column == 0 ? 0.0 : column == 1 ? -lines_[i].advance / 2.0 : -lines_[i].advance;
      emitLine(lines_[i], shift, baselines[i] + rise, fragments);
    }
    return fragments;
  }

  // Joins neighbouring atoms of equal format into one fragment starting at the x of its first
  // atom; x then moves on by every atom's advance.
  void emitLine(const Line& line, double x, double y, std::vector<Fragment>& fragments) {
    Fragment run;
    bool open = false;
    auto flush = [&] {
      if (open && !run.text.empty()) fragments.push_back(run);
      open = false;
    };
    for (const std::size_t index : line.atoms) {
      const Atom& atom = parsed_.atoms[index];
      const RunFormat& format = parsed_.formats[atom.format];
      if (atom.kind == Atom::Kind::kStack) {
        // Closes the run so that fragments stay in reading order and the text after the stack
        // starts a new run beyond it.
        flush();
        emitStack(atom, x, y, advances_[index], fragments);
      } else {
        // Compares the formats themselves, since equal formats can sit at different indexes.
        if (open && !(run.format == format)) flush();
        if (!open) {
          run = Fragment{u"", format, x, y, 0.0, StackPart::kNone};
          open = true;
        }
        appendUtf16(run.text, atom.character);
        run.advance += advances_[index];
      }
      x += advances_[index];
    }
    flush();
  }

  void emitStack(const Atom& atom, double x, double y, double width, std::vector<Fragment>& fragments) {
    const Stack& stack = parsed_.stacks[atom.stack];
    RunFormat format = parsed_.formats[atom.format];
    // Taken before the scaling below, because the rise and drop are fractions of the full text
    // height.
    const double lineHeight = format.height;
    format.height *= kStackScale;
    const struct {
      const std::u32string& text;
      double rise;
      StackPart part;
    } parts[] = {{stack.top, kStackTopRise * lineHeight, StackPart::kTop},
                 {stack.bottom, -kStackBottomDrop * lineHeight, StackPart::kBottom}};
    for (const auto& part : parts) {
      if (part.text.empty()) continue;
      // Measured with the atom's own unscaled format, since the scale is passed separately and
      // must apply once.
      const double advance = measure_.text(atom.format, part.text, kStackScale);
      // The narrower part is centred under or over the wider: with width 6 and advance 4 it starts
      // 1 further right.
      Fragment fragment{u"", format, x + (width - advance) / 2.0, y + part.rise, advance, part.part};
      for (const char32_t c : part.text) appendUtf16(fragment.text, c);
      fragments.push_back(std::move(fragment));
    }
  }

  Parser& parsed_;
  const Settings& settings_;
  Measure measure_;
  std::vector<double> advances_;
  std::vector<Line> lines_;
};

}  // namespace

std::vector<Fragment> layOut(std::u16string_view contents, const Settings& settings) {
  Settings sane = settings;
  // A base height of zero would make lines without height, and relative height codes could not
  // recover from it, as any factor times 0 is 0. The caller's settings are left untouched because
  // a copy is corrected.
  if (!std::isfinite(sane.base.height) || !(sane.base.height > 0.0)) sane.base.height = 1.0;
  if (!std::isfinite(sane.base.widthFactor) || !(sane.base.widthFactor > 0.0)) sane.base.widthFactor = 1.0;
  Parser parser(contents, sane.base);
  // Must come before the Layout is built, which sizes its tables from the atoms and formats found
  // here.
  parser.run();
  Layout layout(parser, sane);
  return layout.run();
}

}  // namespace kvmtext
