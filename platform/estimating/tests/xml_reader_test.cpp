/*
 * Checks XMLReader from the outside: a test writes a file into its own temporary directory, builds
 * a reader on the path, then looks at root() and error(). A readable file must give a root whose
 * names, attributes, text and children can be walked. A refused one must give a null root and an
 * error containing the expected reason.
 */
#include "estimating/xml_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

TEST(XmlReading, ReadsElementsAttributesAndText) {
  testkit::TempDir temp;
  const fs::path file = temp.path() / "batch.xml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                         "<!-- a <comment> -->\r\n"
                         "<Combine items=\"on\" acrossjobs=\"a &gt; b\">\r\n"
                         "  <Output>out.zqj</Output>\r\n"
                         "  <Jobs><Job><Filename>\xC3\x84.zqj</Filename></Job><Note/></Jobs>\r\n"
                         "</Combine>\r\n";
  const XMLReader reader(file);
  ASSERT_NE(reader.root(), nullptr) << reader.error();
  const XmlElement& root = *reader.root();
  EXPECT_EQ(root.name, L"Combine");
  EXPECT_EQ(root.attribute(L"items"), L"on");
  EXPECT_EQ(root.attribute(L"acrossjobs"), L"a > b");
  EXPECT_EQ(root.attribute(L"missing"), L"");
  ASSERT_NE(root.child(L"Output"), nullptr);
  EXPECT_EQ(root.child(L"Output")->text, L"out.zqj");
  const XmlElement* jobs = root.child(L"Jobs");
  ASSERT_NE(jobs, nullptr);
  // Stops the test on a wrong count, since the indexing below would otherwise run past the end.
  ASSERT_EQ(jobs->children.size(), 2u);
  // The UTF-8 bytes C3 84 carry the bits 00011 and 000100, which join to U+00C4.
  EXPECT_EQ(jobs->children[0].child(L"Filename")->text, L"\u00c4.zqj");
  EXPECT_EQ(jobs->children[1].name, L"Note");
}

TEST(XmlReading, FilesOverABoundOrNotXmlGiveNoRootAndAReason) {
  struct Case {
    const char* name;
    std::string text;
    XmlLimits limits;
    const char* reason;
  };
  std::string deep;
  // Nothing is closed, so this is malformed too; expecting the depth reason shows that the depth
  // check answers first.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // Closers with nothing open must not buy depth for the openers after them.
  std::string unbalanced(200000 * 4, ' ');
  // A plain counter would sink to -200000 here, and the 200000 openers would lift it only back to
  // 0, never past 64.
  for (std::size_t i = 0; i < 200000; ++i) unbalanced.replace(i * 4, 4, "</a>");
  for (int i = 0; i < 200000; ++i) unbalanced += "<a>";
  std::string many = "<r>";
  for (int i = 0; i < 50; ++i) many += "<a/>";
  many += "</r>";
  const Case cases[] = {
      {"not XML", "<Combine><Output></Combine>", {}, "cannot parse"},
      {"empty", "", {}, "cannot parse"},
      {"too deep, refused before parsing", deep, {}, "nested deeper than 64"},
      {"closers before the root, then deep", unbalanced, {}, "nested deeper than 64"},
      {"too large", "<r>" + std::string(200, ' ') + "</r>", {.max_file_bytes = 100}, "larger than 100 bytes"},
      {"too many elements", many, {.max_elements = 20}, "more than 20 elements"},
  };
  testkit::TempDir temp;
  const fs::path file = temp.path() / "bad.xml";
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.text;
    const XMLReader reader(file, c.limits);
    EXPECT_EQ(reader.root(), nullptr) << c.name;
    EXPECT_NE(reader.error().find(c.reason), std::string::npos) << c.name << ": " << reader.error();
  }
  const XMLReader missing(temp.path() / "none.xml");
  EXPECT_EQ(missing.root(), nullptr);
  EXPECT_NE(missing.error().find("cannot read"), std::string::npos);
  // A pipe put where the file was is refused at once, not waited on.
  const fs::path pipe = temp.path() / "pipe.xml";
  // A plain blocking open for reading waits for a writer, and none ever comes here, so such a
  // reader would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const XMLReader piped(pipe);
  EXPECT_EQ(piped.root(), nullptr);
  EXPECT_NE(piped.error().find("FIFO"), std::string::npos) << piped.error();
}

TEST(XmlReading, NestingWithinTheBoundIsRead) {
  testkit::TempDir temp;
  const fs::path file = temp.path() / "nested.xml";
  std::string text;
  for (int i = 0; i < 10; ++i) text += "<a x='>'>";
  for (int i = 0; i < 10; ++i) text += "</a>";
  std::ofstream(file) << text;
  // Ten levels against a bound of 10: the limit itself is still allowed.
  const XMLReader reader(file, {.max_depth = 10});
  EXPECT_NE(reader.root(), nullptr) << reader.error();
}

}  // namespace
}  // namespace Norvane::Estimating
