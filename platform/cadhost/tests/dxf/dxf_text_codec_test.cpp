/*
 * Checks how DxfTextCodec turns UTF-16 text into the bytes of a DXF value and back. Two tables of
 * cases drive parameterized tests: rows of the first are run in both directions, rows of the
 * second only from bytes to text. In both tables a null code page selects the default-constructed
 * codec, while a name goes through forCodePage. The remaining tests cover how page names are
 * recognised and spelled, and sweep almost the whole 16-bit range through many code pages in
 * search of control bytes.
 */
#include "dxf/dxf_text_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// encode writes into a string the caller supplies. Starting from an empty one makes the result
// exactly this text's bytes.
std::string encoded(const DxfTextCodec& codec, std::u16string_view text) {
  std::string bytes;
  codec.encode(text, bytes);
  return bytes;
}

// Copies the view into a string of its own, so the result does not depend on how long the object
// returned by decode lives.
std::u16string decoded(const DxfTextCodec& codec, std::string_view bytes) {
  return std::u16string(codec.decode(bytes).view());
}

struct CodecCase {
  // Becomes part of the test's name with every character but letters and digits turned into an
  // underscore, so two rows must still differ after that.
  const char* name;
  const char* codePage;  // null: UTF-8, as from AC1021 on
  std::u16string text;
  // The literals are split after a hex escape when the next letter is a hex digit too: written in
  // one piece, the c of "che" would join the escape before it.
  std::string bytes;
};

// Each case holds both ways: the text encodes to the bytes and the bytes
// decode to the text.
const CodecCase kBothWays[] = {
    {"western letters and the euro sign", "ANSI_1252", u"K\u00fcche \u00d8 250 \u20ac",
     "K\xfc"
     "che \xd8 250 \x80"},
    {"a character outside the code page", "ANSI_1252", u"Duct \u7ba1", "Duct \\U+7BA1"},
    {"a character outside the plane", "ANSI_1252", u"x\U0001F600", "x\\U+D83D\\U+DE00"},
    {"central European letters", "ANSI_1250", u"P\u0159\u00edvod \u017b\u00f3\u0142\u0107",
     "P\xf8\xedvod \xaf\xf3\xb3\xe6"},
    {"a double-byte code page", "ANSI_932", u"\u65e5\u672c", "\x93\xfa\x96\x7b"},
    {"UTF-8 keeps every character", nullptr, u"K\u00fcche \u20ac \u7ba1 \U0001F600",
     "K\xc3\xbc"
     "che \xe2\x82\xac \xe7\xae\xa1 \xf0\x9f\x98\x80"},
    {"control characters and carets", "ANSI_1252", u"a\nb\tc^d", "a^Jb^Ic^ d"},
    {"control characters in UTF-8", nullptr, u"line\r\nnext^", "line^M^Jnext^ "},
    {"a backslash that would read as an escape", "ANSI_1252", u"\\U+0041 \\M+193FA \\P",
     "\\U+005CU+0041 \\U+005CM+193FA \\P"},
    {"plain ASCII", "ANSI_1252", u"Layer 0 / 25%", "Layer 0 / 25%"},
    {"DEL and C1 controls in a code page that has their bytes", "ISO8859-1", u"a\u0085b\u008e\u007f\u00e9",
     "a\\U+0085b\\U+008E\\U+007F\xe9"},
    {"DEL and C1 controls in UTF-8", nullptr, u"\u0085\u007f", "\\U+0085\\U+007F"},
};

class TextCodecBothWays : public testing::TestWithParam<CodecCase> {};

TEST_P(TextCodecBothWays, EncodesAndDecodes) {
  const CodecCase& c = GetParam();
  // UTF-8 is chosen by the default constructor alone. forCodePage answers a codec that is not
  // UTF-8 even for a name it does not know.
  const DxfTextCodec codec = c.codePage != nullptr ? DxfTextCodec::forCodePage(c.codePage) : DxfTextCodec();
  EXPECT_EQ(encoded(codec, c.text), c.bytes);
  EXPECT_EQ(decoded(codec, c.bytes), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextCodecBothWays, testing::ValuesIn(kBothWays),
                         [](const testing::TestParamInfo<CodecCase>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "UTF-8 keeps every character" becomes UTF_8_keeps_every_character.
                           for (const char* p = info.param.name; *p != 0; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

// These rows hold in one direction only. The escape in K\U+00fcche, for example, decodes to a
// letter that ANSI_1252 encodes as the single byte FC, not as an escape.
struct DecodeCase {
  const char* name;
  const char* codePage;
  std::string bytes;
  std::u16string text;
};

// What other writers put in files, read back.
const DecodeCase kDecodeOnly[] = {
    {"lower-case escape digits", "ANSI_1252", "K\\U+00fcche", u"K\u00fcche"},
    {"escapes in UTF-8 files", nullptr, "\\U+7BA1 \\U+00E4", u"\u7ba1 \u00e4"},
    {"a multibyte escape", "ANSI_1252", "\\M+193FA", u"\u65e5"},
    {"an escape cut short stays text", "ANSI_1252", "\\U+12 \\U+", u"\\U+12 \\U+"},
    {"an escape with a non-hex digit stays text", "ANSI_1252", "\\U+00G1", u"\\U+00G1"},
    {"a caret before an ordinary letter stays", "ANSI_1252", "x^a", u"x^a"},
    {"a trailing caret stays", "ANSI_1252", "x^", u"x^"},
    {"invalid UTF-8 is replaced", nullptr,
     "a\xff"
     "b\xc3",
     u"a\ufffd"
     "b\ufffd"},
    {"a byte the code page leaves undefined", "ANSI_1252",
     "a\x81"
     "b",
     u"a\ufffd"
     "b"},
    {"a double-byte sequence cut short", "ANSI_932", "x\x93", u"x\ufffd"},
};

class TextCodecDecoding : public testing::TestWithParam<DecodeCase> {};

// Damaged input still decodes: a broken escape stays as literal text, and bytes without a meaning
// become U+FFFD. The bytes 93 FA in \M+193FA give the same character as in the ANSI_932 row above,
// although this row's code page is ANSI_1252.
TEST_P(TextCodecDecoding, ReadsWhatOthersWrite) {
  const DecodeCase& c = GetParam();
  const DxfTextCodec codec = c.codePage != nullptr ? DxfTextCodec::forCodePage(c.codePage) : DxfTextCodec();
  EXPECT_EQ(decoded(codec, c.bytes), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextCodecDecoding, testing::ValuesIn(kDecodeOnly),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST(TextCodec, NamesCodePagesAsTheHeaderDoes) {
  struct Case {
    const char* given;
    const char* name;
    bool known;
  } const cases[] = {
      {"ANSI_1252", "ANSI_1252", true}, {"ansi_1251", "ANSI_1251", true},   {"ANSI_950", "ANSI_950", true},
      {"DOS850", "DOS850", true},       {"ANSI_99999", "ANSI_1252", false}, {"UTF-7", "ANSI_1252", false},
      {"", "ANSI_1252", false},
      {"dos932", "DOS932", true},       {"iso8859-2", "ISO8859-2", true}, {"Macintosh", "MACINTOSH", true},
      {"KSC5601", "KSC5601", true},     {"BIG5", "BIG5", true},           {"ANSI_1361", "ANSI_1361", true},
      // Code pages that do not keep ASCII (EBCDIC) are not taken.
      {"ANSI_500", "ANSI_1252", false}, {"ANSI_37", "ANSI_1252", false}, {"DOS500", "ANSI_1252", false},
      {"ANSI_1026", "ANSI_1252", false}, {"ANSI_20273", "ANSI_1252", false}, {"CP500", "ANSI_1252", false},
  };
  for (const Case& c : cases) {
    const DxfTextCodec codec = DxfTextCodec::forCodePage(c.given);
    EXPECT_EQ(codec.codePageName(), c.name) << c.given;
    // Tells a real ANSI_1252 from the fallback, since both report the same name.
    EXPECT_EQ(codec.knowsCodePage(), c.known) << c.given;
    EXPECT_FALSE(codec.isUtf8()) << c.given;
  }
  EXPECT_TRUE(DxfTextCodec().isUtf8());
}

// Whatever the text and the code page, a value's bytes hold no control byte
// that could end its line or read back as a control: such characters go
// out as escapes.
TEST(TextCodec, NoCharacterEncodesToAControlByte) {
  // ANSI_500 is refused by forCodePage, so that entry runs the fallback; the null at the end runs
  // UTF-8.
  const char* const codePages[] = {
      "ANSI_874",  "ANSI_932",  "ANSI_936",  "ANSI_949",  "ANSI_950",  "ANSI_1250", "ANSI_1251", "ANSI_1252",
      "ANSI_1253", "ANSI_1254", "ANSI_1255", "ANSI_1256", "ANSI_1257", "ANSI_1258", "ANSI_1361", "DOS437",
      "DOS850",    "DOS852",    "DOS855",    "DOS857",    "DOS860",    "DOS861",    "DOS863",    "DOS864",
      "DOS865",    "DOS869",    "DOS932",    "MACINTOSH", "BIG5",      "GB2312",    "KSC5601",   "JOHAB",
      "ISO8859-1", "ISO8859-2", "ISO8859-3", "ISO8859-4", "ISO8859-5", "ISO8859-6", "ISO8859-7", "ISO8859-8",
      "ISO8859-9", "ANSI_500",  nullptr};
  std::u16string everyUnit;
  // The counter is wider than 16 bits because a char16_t would wrap from FFFF to 0 and never end
  // the loop. Surrogates are left out, as half a pair is no character.
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    if (unit < 0xD800 || unit > 0xDFFF) everyUnit += static_cast<char16_t>(unit);
  }
  for (const char* codePage : codePages) {
    const DxfTextCodec codec = codePage != nullptr ? DxfTextCodec::forCodePage(codePage) : DxfTextCodec();
    const std::string bytes = encoded(codec, everyUnit);
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20 without
    // the cast.
    const auto control = std::find_if(bytes.begin(), bytes.end(), [](char byte) {
      return static_cast<unsigned char>(byte) < 0x20 || static_cast<unsigned char>(byte) == 0x7F;
    });
    EXPECT_EQ(control, bytes.end()) << (codePage != nullptr ? codePage : "UTF-8") << ": byte "
                                    << (control != bytes.end() ? static_cast<int>(*control) : 0) << " at "
                                    << (control - bytes.begin());
  }
}

// An unknown code page reads as the Western one, so its text is not lost.
TEST(TextCodec, UnknownCodePageReadsAsWestern) {
  const DxfTextCodec codec = DxfTextCodec::forCodePage("ANSI_99999");
  // Byte 80 is the euro sign in ANSI_1252 but a control in ISO 8859-1, so this also shows which
  // Western page is used.
  EXPECT_EQ(decoded(codec, "\xe4\x80"), u"\u00e4\u20ac");
}

}  // namespace
