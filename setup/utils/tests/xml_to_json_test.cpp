/*
 * Checks the conversion of XML text to JSON text: the shape each kind of element takes, the exact
 * output format, the parse errors and the limit on nesting. Convert gives every call a writable
 * copy of the document. The mapping test parses both the result and the expected JSON and compares
 * values, while the format test compares the raw text. The last two tests expect
 * rapidxml::parse_error and compare its message, so a document refused for the wrong reason fails
 * too.
 */
#include "utils/xml_to_json.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <rapidxml/rapidxml.hpp>

#include <memory>
#include <string>

namespace {

using Norvane::KWZUtils::ConvertXmlToJson;

// The function parses its buffer in place, so each call gets its own copy.
std::string Convert(std::string xml) { return ConvertXmlToJson(xml.data()); }

// Turns JSON text into a value so that member order and spacing do not matter in a comparison.
// When a name occurs twice the later member wins, which several rows rely on.
Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors << "\n" << text;
  return value;
}

// Zero times gives an empty text.
std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// `levels` elements, each inside the one before.
std::string Nested(int levels) { return Repeat("<e>", levels) + Repeat("</e>", levels); }

// One document and the JSON it must be equal to after parsing.
struct MappingCase {
  const char* name;
  std::string xml;
  std::string expected_json;
};

TEST(XmlToJsonMapping, GivesEachElementShapeItsJsonForm) {
  // An element with plain text alone becomes a string; once it has attributes or CDATA, the text
  // moves to "#value". Repeated children or several text pieces become arrays in document order,
  // and blanks between tags vanish while blanks around real text stay. Values are never turned
  // into numbers or flags.
  const MappingCase cases[] = {
      {"empty element", "<a/>", R"({"a":null})"},
      {"start and end tag without content", "<a></a>", R"({"a":null})"},
      {"only blanks and line breaks", "<a> \n\t\r\n </a>", R"({"a":null})"},
      {"only text", "<a>x</a>", R"({"a":"x"})"},
      {"blanks around the text stay", "<a>  x y \n</a>", R"({"a":"  x y \n"})"},
      {"attributes and text", R"(<a id="1" n="30">x</a>)", R"({"a":{"#value":"x","id":"1","n":"30"}})"},
      {"attributes only", R"(<a id="1"/>)", R"({"a":{"id":"1"}})"},
      {"numbers and flags stay strings", "<a><n>30</n><f>true</f></a>", R"({"a":{"n":"30","f":"true"}})"},
      {"one child is a plain member", "<a><b>1</b></a>", R"({"a":{"b":"1"}})"},
      {"repeated child becomes an array", "<a><b>1</b><b>2</b><c/></a>", R"({"a":{"b":["1","2"],"c":null}})"},
      {"repeats keep document order across other children", "<a><b>1</b><c/><b>2</b><b>3</b></a>",
       R"({"a":{"b":["1","2","3"],"c":null}})"},
      {"repeats of every shape", R"(<a><b/><b k="v"/><b>t</b></a>)", R"({"a":{"b":[null,{"k":"v"},"t"]}})"},
      {"names are counted per element", "<a><b><c>1</c></b><b><c>2</c></b></a>",
       R"({"a":{"b":[{"c":"1"},{"c":"2"}]}})"},
      {"mixed content", "<a>x<b/>y</a>", R"({"a":{"#value":["x","y"],"b":null}})"},
      {"attributes with mixed content", R"(<a id="1">x<b/></a>)", R"({"a":{"id":"1","#value":"x","b":null}})"},
      {"indentation between tags gives no text", "<a>\n  <b>1</b>\n  <c/>\n</a>", R"({"a":{"b":"1","c":null}})"},
      {"only CDATA", "<a><![CDATA[x]]></a>", R"({"a":{"#value":"x"}})"},
      {"CDATA keeps markup and entities as text", "<a><![CDATA[<b>&amp;</b>]]></a>",
       R"({"a":{"#value":"<b>&amp;</b>"}})"},
      {"text and CDATA pieces", "<a>x<![CDATA[y]]></a>", R"({"a":{"#value":["x","y"]}})"},
      {"attributes with CDATA", R"(<a id="1"><![CDATA[x]]></a>)", R"({"a":{"id":"1","#value":"x"}})"},
      {"entities in text", "<a>x &amp; y &lt;&gt;&quot;&apos;&#65;&#x42;</a>", R"({"a":"x & y <>\"'AB"})"},
      {"entities in attribute values", R"(<a t='&lt;&amp;&quot;' u="'"/>)", R"({"a":{"t":"<&\"","u":"'"}})"},
      {"names keep namespace prefixes", R"(<m:a xmlns:m="urn:m" m:id="1"><m:b/></m:a>)",
       R"({"m:a":{"xmlns:m":"urn:m","m:id":"1","m:b":null}})"},
      {"declaration, comments, doctype and PIs give no nodes",
       "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE a>\n<?pi x?>\n<a><!-- inner --><?pi y?>x</a>",
       R"({"a":"x"})"},
      {"byte-order mark is skipped", "\xEF\xBB\xBF<a/>", R"({"a":null})"},
      {"declaration only", R"(<?xml version="1.0" encoding="utf-8"?>)", "{}"},
      {"end tags need not match", "<a><b>1</c><d/></e>", R"({"a":{"b":"1","d":null}})"},
      {"attribute and child of one name read back as the child", R"(<a x="attr"><x>child</x></a>)",
       R"({"a":{"x":"child"}})"},
      {"repeated child next to an attribute of its name", R"(<a x="attr"><x>1</x><x>2</x></a>)",
       R"({"a":{"x":["1","2"]}})"},
      {"several top-level elements", "<a>1</a><b/>", R"({"a":"1","b":null})"},
      {"repeated top-level name reads back as the last", "<a>1</a><a>2</a>", R"({"a":"2"})"},
      {"top-level CDATA under the empty name", "<![CDATA[x]]><a/>", R"({"":"x","a":null})"},
  };
  for (const MappingCase& c : cases) {
    // Both sides go through the same reader, so a duplicate name in the output is judged by what a
    // reader would see, not by how it was written.
    EXPECT_EQ(ParseJson(Convert(c.xml)), ParseJson(c.expected_json)) << c.name;
  }
}

// Compares raw text, since parsing would hide differences in spacing, order and escaping.
TEST(XmlToJsonMapping, WritesCompactTextEscapingOnlyQuotesBackslashesAndControls) {
  // The quote, the backslash, the tab and the control character 1 are escaped; the two bytes of
  // the accented letter and the slash pass through unchanged.
  EXPECT_EQ(Convert("<a>\"\\&#9;&#1;\xC3\xA9/</a>"), "{\"a\":\"\\\"\\\\\\t\\u0001\xC3\xA9/\"}");
  EXPECT_EQ(Convert("<a> <b k='v'/> </a>"), R"({"a":{"b":{"k":"v"}}})");
  // The text member is written before the attributes when an element holds nothing but text.
  EXPECT_EQ(Convert(R"(<a id="1">x</a>)"), R"({"a":{"#value":"x","id":"1"}})");
}

struct ErrorCase {
  const char* name;
  std::string xml;
  std::string expected_error;
};

TEST(XmlToJsonErrors, RaisesTheReadersParseErrorNamingTheFault) {
  // The row with an unquoted value before 300 nested elements expects the quote error, so the
  // depth limit must not be reported ahead of a mistake that comes earlier in the document.
  const ErrorCase cases[] = {
      {"text before the root", "x<a/>", "expected <"},
      {"text after the root", "<a/>x", "expected <"},
      {"unclosed element", "<a><b>", "unexpected end of data"},
      {"unterminated comment", "<a><!-- x</a>", "unexpected end of data"},
      {"unquoted attribute value", "<a x=1/>", "expected ' or \""},
      {"end tag at top level", "</a>", "expected element name"},
      {"fault before a deep nest is reported as itself", "<r x=1>" + Nested(300) + "</r>", "expected ' or \""},
      {"nested deeper than the limit", Nested(257), "elements nested deeper than 256 levels"},
  };
  for (const ErrorCase& c : cases) {
    try {
      Convert(c.xml);
      // Reached when Convert returned normally, which is a failure in every row of this table.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const rapidxml::parse_error& error) {
      EXPECT_EQ(std::string(error.what()), c.expected_error) << c.name;
    }
  }
}

// refused means the nesting limit must stop the document; false means it must convert without any
// parse error.
struct NestingCase {
  const char* name;
  std::string xml;
  bool refused;
};

// The guard must count levels exactly where rapidxml descends: anything that
// hides a start tag from it would let a deep document through to rapidxml.
TEST(XmlToJsonNestingGuard, RefusesDocumentsNestedDeeperThanRapidxmlWouldDescend) {
  // 300 start tags without end tags: counted as elements, they would pass the limit of 256, so a
  // row that hides them and still converts proves they were not counted.
  const std::string hidden = Repeat("<a>", 300);
  // Outer elements count as well: r around Nested(256) makes 257 levels and is refused. The 1000
  // empty elements stay at level 2, and the mismatched pairs rise to level 3 and fall back each
  // time. In the doctype row, the '>' that ends the entity lies inside the brackets and must not
  // end the doctype. In the last row the first '>' ends the unknown construct, and the deep part
  // after it must still be counted.
  const NestingCase cases[] = {
      {"256 levels are read", Nested(256), false},
      {"257 levels are refused", Nested(257), true},
      {"100,000 levels are refused", Nested(100000), true},
      {"byte-order mark before a deep document", "\xEF\xBB\xBF" + Nested(257), true},
      {"declaration, doctype and comment before a deep document",
       "<?xml version=\"1.0\"?><!DOCTYPE e><!-- c -->" + Nested(257), true},
      {"empty elements do not nest", "<r>" + Repeat("<e/>", 1000) + "</r>", false},
      {"an end tag closes whatever its name", "<r>" + Repeat("<a><b></x></y>", 300) + "</r>", false},
      {"start tags in a comment", "<r><!--" + hidden + "--></r>", false},
      {"start tags in CDATA", "<r><![CDATA[" + hidden + "]]></r>", false},
      {"start tags in a processing instruction", "<r><?pi " + hidden + "?></r>", false},
      {"start tags in the doctype's internal subset", "<!DOCTYPE r [" + hidden + "]><r/>", false},
      {"start tags in attribute values", "<r x=\"" + hidden + "\" y='" + hidden + "'/>", false},
      {"a double quote inside single quotes hides nothing", "<r q='\"'>" + Nested(256) + "</r>", true},
      {"a comment holding -- hides nothing", "<!-- a -- b -->" + Nested(257), true},
      {"doctype brackets nest and ignore '>' inside",
       "<!DOCTYPE r [ <!ENTITY e \"[x]\"> ]>" + Nested(257), true},
      {"an unknown <! construct ends at its '>'", "<r><!x " + Repeat("<a", 300) + ">" + Nested(256) + "</r>",
       true},
  };
  for (const NestingCase& c : cases) {
    try {
      Convert(c.xml);
      // Reached when no error was raised, so a row marked as refused fails here.
      EXPECT_FALSE(c.refused) << c.name << ": not refused";
    } catch (const rapidxml::parse_error& error) {
      EXPECT_TRUE(c.refused) << c.name << ": " << error.what();
      // Applies to every error caught, so a refused document must be refused for its depth and not
      // for some other mistake in it.
      EXPECT_EQ(std::string(error.what()), "elements nested deeper than 256 levels") << c.name;
    }
  }
}

}  // namespace
