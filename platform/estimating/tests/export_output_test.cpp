// What an export process leaves on disk: the data files its templates write
// and the spool text file, with their content, their confinement to the
// job's folder, and nothing half-written on a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "estimating/export_template.h"
#include "estimating/job.h"
#include "estimating/pcf_text_file.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

class ExportOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(exports_);
    fs::create_directories(jobs_);
    JobInfo info;
    info.description1 = L"Plant room";
    info.description2 = L"Level2";
    // The folder of this file is the base for template outputs, and its stem, plant, is what {JOB}
    // expands to.
    info.file = jobs_ / "plant.zqj";
    ASSERT_EQ(job_.newJob(info), JobStatus::kOk);
    // The texts are chosen for their special characters: a comma and quotes need quoting in
    // comma-separated output, and the tab in the next item needs escaping in the spool file.
    job_.addItem(ItemStruct{.code = L"D100", .description = L"Duct, \"round\"", .quantity = 2.5, .unit_rate = 4});
    job_.addItem(ItemStruct{.code = L"B7", .description = L"Bend\tleft", .quantity = 1, .unit_rate = 0.1});
    job_.addItem(ItemStruct{.code = L"G1", .description = L"Grille", .quantity = 3, .unit_rate = 12});
    // Fills in the costs the expected outputs contain: 2.5 x 4 = 10, 1 x 0.1 = 0.1 and 3 x 12 =
    // 36.
    job_.updateAllCosts();
  }

  // The section line is added here, so a body holds just the key lines.
  void writeTemplate(const std::string& name, const std::string& body) {
    dir_.WriteFile("EXPORT/" + name + ".PCF", "[TEMPLATE]\n" + body);
  }

  testkit::TempDir dir_;
  // Both folders are built from dir_, which therefore has to be declared before them.
  fs::path exports_ = dir_.path() / "EXPORT";
  fs::path jobs_ = dir_.path() / "JOBS";
  MerrowJob job_;
};

TEST_F(ExportOutputTest, ATemplateWritesTheItemsItsColumnsName) {
  // The blank before description is dropped, as the expected header line shows. {DESCRIPTION}
  // takes description2, so the file is plant-Level2.csv, and the out folder is created on the way.
  writeTemplate("Prices", "OUTPUT=out/{JOB}-{DESCRIPTION}.csv\nCOLUMNS=code, description,quantity,cost\n");
  ExportTemplate prices(0, L"Prices");
  ASSERT_TRUE(prices.load(exports_)) << prices.errorText();

  // A null position list means all items of the job.
  ASSERT_TRUE(prices.produceData(job_, nullptr)) << prices.errorText();

  const fs::path output = jobs_ / "out" / "plant-Level2.csv";
  EXPECT_EQ(prices.getOutputFilename(job_), output);
  // The field with a comma and quotes is wrapped in quotes and its inner quotes doubled. The tab
  // stays raw because it isn't the separator here.
  EXPECT_EQ(testkit::ReadFile(output),
            "code,description,quantity,cost\n"
            "D100,\"Duct, \"\"round\"\"\",2.5,10\n"
            "B7,Bend\tleft,1,0.1\n"
            "G1,Grille,3,36\n");
}

TEST_F(ExportOutputTest, PositionsChooseItemsInTheJobsOrder) {
  writeTemplate("Chosen", "OUTPUT=chosen.txt\nSEPARATOR=TAB\nHEADER=NO\nCOLUMNS=id,code\n");
  ExportTemplate chosen(4, L"Chosen");
  ASSERT_TRUE(chosen.load(exports_));
  // Positions count from 0, while the id column counts from 1: position 0 prints id 1 and position
  // 2 prints id 3. The job's order wins over the order of the list, and 7 and -1, which match no
  // item, are skipped without an error.
  const std::vector<int> positions = {2, 0, 7, -1};

  ASSERT_TRUE(chosen.produceData(job_, &positions)) << chosen.errorText();

  EXPECT_EQ(testkit::ReadFile(jobs_ / "chosen.txt"), "1\tD100\n3\tG1\n");
}

struct RefusedTemplate {
  const char* name;
  std::string file_name;
  std::string body;  // empty: no file at all
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
// object's raw bytes.
void PrintTo(const RefusedTemplate& c, std::ostream* out) { *out << c.name; }

class RefusedTemplateTest : public ExportOutputTest, public ::testing::WithParamInterface<RefusedTemplate> {};

TEST_P(RefusedTemplateTest, DoesNotLoad) {
  const RefusedTemplate& c = GetParam();
  if (!c.body.empty()) writeTemplate(c.file_name, c.body);
  // Widening char by char is enough because the names in the table are ASCII.
  ExportTemplate refused(0, std::wstring(c.file_name.begin(), c.file_name.end()));

  EXPECT_FALSE(refused.load(exports_));
  EXPECT_FALSE(refused.errorText().empty());
  // Producing data after a failed load must fail too, rather than run with half-read settings.
  EXPECT_FALSE(refused.produceData(job_, nullptr));
}

// Each row with a body has one thing wrong, so a refusal can be traced to that key.
const RefusedTemplate kRefusedTemplates[] = {
    {"Missing", "Nowhere", ""},
    {"NameWithAFolder", "../Prices", ""},
    {"NoOutput", "Empty", "COLUMNS=code\n"},
    {"UnknownColumn", "Unknown", "OUTPUT=x.csv\nCOLUMNS=code,secret\n"},
    {"QuoteAsSeparator", "Quote", "OUTPUT=x.csv\nSEPARATOR=\"\n"},
    {"UnknownHeaderWord", "Header", "OUTPUT=x.csv\nHEADER=MAYBE\n"},
};

// Test names may hold only letters, digits and underscores, so the name of a new row must keep to
// that.
INSTANTIATE_TEST_SUITE_P(Templates, RefusedTemplateTest, ::testing::ValuesIn(kRefusedTemplates),
                         [](const auto& info) { return std::string(info.param.name); });

struct EscapingOutput {
  const char* name;
  std::string output;
  std::wstring description2;
};

void PrintTo(const EscapingOutput& c, std::ostream* out) { *out << c.name; }

class EscapingOutputTest : public ExportOutputTest, public ::testing::WithParamInterface<EscapingOutput> {};

TEST_P(EscapingOutputTest, StaysInsideTheJobsFolder) {
  writeTemplate("Escape", "OUTPUT=" + GetParam().output + "\n");
  // {DESCRIPTION} is expanded for the job at output time. That is why loading succeeds for these
  // templates and the refusal comes from the two calls below.
  job_.info().description2 = GetParam().description2;
  ExportTemplate escape(0, L"Escape");
  ASSERT_TRUE(escape.load(exports_));

  EXPECT_TRUE(escape.getOutputFilename(job_).empty());
  EXPECT_FALSE(escape.produceData(job_, nullptr));
  EXPECT_FALSE(escape.errorText().empty());
  // This is where ../escaped.csv would land when resolved from the JOBS folder.
  EXPECT_FALSE(fs::exists(dir_.path() / "escaped.csv"));
}

// The description rows become harmful only after expansion: ".." gives ../escaped.csv, and
// "../escaped" gives the same path. An empty description would leave just .csv as the file name,
// which is refused as well.
const EscapingOutput kEscapingOutputs[] = {
    {"ClimbsUp", "../escaped.csv", L"x"},
    {"ClimbsUpWithBackslashes", "..\\escaped.csv", L"x"},
    {"Absolute", "/tmp/escaped.csv", L"x"},
    {"DescriptionClimbsUp", "{DESCRIPTION}/escaped.csv", L".."},
    {"DescriptionHoldsAFolder", "{DESCRIPTION}.csv", L"../escaped"},
    {"EmptyDescription", "{DESCRIPTION}.csv", L""},
};

INSTANTIATE_TEST_SUITE_P(Outputs, EscapingOutputTest, ::testing::ValuesIn(kEscapingOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportOutputTest, AFailedExportLeavesThePreviousFile) {
  writeTemplate("Blocked", "OUTPUT=blocked/out.csv\n");
  // A file where the output's folder must go.
  dir_.WriteFile("JOBS/blocked", "previous");
  ExportTemplate blocked(1, L"Blocked");
  ASSERT_TRUE(blocked.load(exports_));

  EXPECT_FALSE(blocked.produceData(job_, nullptr));
  EXPECT_EQ(testkit::ReadFile(jobs_ / "blocked"), "previous");
}

TEST_F(ExportOutputTest, TheSpoolFileHoldsTheJobAndItsItemsOneALine) {
  std::vector<const ItemStruct*> items;
  // These are borrowed pointers: the job owns the items and has to outlive the list.
  for (const auto& item : job_.items()) items.push_back(item.get());
  // One backslash and one real newline. They must come out as two backslashes and as a backslash
  // with an n, since a raw newline would break the one-record-per-line layout.
  job_.info().description1 = L"Back\\slash\nline";
  const fs::path spool = jobs_ / "plant.PCF";

  PCFTextFile file(spool);
  ASSERT_TRUE(file.writeSpools(job_, items)) << file.errorText();

  // Fields are separated by tabs. An ITEM line has its number from 1, code, description, quantity,
  // unit rate and cost, and END repeats the item count. Quotes pass through unchanged here, unlike
  // in the comma-separated output.
  EXPECT_EQ(testkit::ReadFile(spool),
            "PCF\t1\n"
            "JOB\tBack\\\\slash\\nline\tLevel2\t" + (jobs_ / "plant.zqj").string() + "\n"
            "ITEM\t1\tD100\tDuct, \"round\"\t2.5\t4\t10\n"
            "ITEM\t2\tB7\tBend\\tleft\t1\t0.1\t0.1\n"
            "ITEM\t3\tG1\tGrille\t3\t12\t36\n"
            "END\t3\n");
  // The mask 022 picks the write bits of group and others, which must both be off.
  EXPECT_EQ(testkit::ModeBits(spool) & 022, 0u);
}

TEST_F(ExportOutputTest, ASpoolFileThatCannotBeWrittenSaysWhy) {
  // The parent folder doesn't exist and isn't created for a spool file, whereas a template's
  // output folder is.
  PCFTextFile file(dir_.path() / "missing" / "plant.PCF");
  EXPECT_FALSE(file.writeSpools(job_, {}));
  EXPECT_NE(file.errorText().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace Norvane::Estimating
