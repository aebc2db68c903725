// Finding an image's file: the search order over a temporary tree (the
// drawing's folder, the search folders, the base folder), names matched
// literally, and the utilities around image units and remote files.
#include <gtest/gtest.h>

#include <fstream>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_rx_variables.h"
#include "image_file_finder.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_raster_variables.h"
#include "imgenabler/pqv_utils.h"
#include "module_services.h"

namespace {

using namespace imgenabler_test;
namespace fs = std::filesystem;

std::string utf8(const KvString& text) { return kvStringToUtf8(text); }

// A drawing saved in <tree>/drawing, search folders <tree>/search, a base
// folder <tree>/base, and the host's internal services installed.
class SearchTree : public ::testing::Test {
 protected:
  // The drawing has to be saved into the tree, because the relative names in the tests are looked
  // up from the folder of its file. The services go in before any test adds a definition.
  void SetUp() override {
    root_ = drawing_.folder();
    for (const char* folder : {"drawing", "drawing/img", "search", "base", "elsewhere"}) {
      fs::create_directories(root_ / folder);
    }
    // Only "search" is registered as a search folder. "elsewhere" is neither registered nor the
    // base folder, so a file there is reached by its full path alone.
    services_.setSearchFolders({kvStringFromUtf8((root_ / "search").string())});
    services_.setBaseFolder(kvStringFromUtf8((root_ / "base").string()));
    kvadSetInternalServices(&services_);
    const KvString path = kvStringFromUtf8((root_ / "drawing" / "plan.dxf").string());
    ASSERT_EQ(drawing_.database().saveAs(path.text()), Kv::eOk);
  }
  // The installed pointer refers to the member services_, so it is cleared here, before the
  // fixture's members are destroyed. Tests that expect no internal services depend on this too.
  void TearDown() override { kvadSetInternalServices(nullptr); }

  // Stores the name in a new definition and returns the path the search settled on; an empty
  // string means that nothing was found.
  std::string activePathOf(const std::string& source) {
    const KvDbObjectId id = drawing_.addDefinition(source);
    Opened<KvDbRasterImageDef> definition(id, KvDb::kForRead);
    return utf8(definition->activeFileName());
  }

  ImageDrawing drawing_;
  KvAdInternalServices services_;
  // Taken from drawing_.folder() in SetUp, so it is empty until then.
  fs::path root_;
};

struct SearchCase {
  const char* name;
  std::vector<const char*> files;  // written under the tree
  const char* source;              // the name the drawing stores ("@" stands for the tree)
  const char* found;               // under the tree; empty: nothing found
};

void PrintTo(const SearchCase& row, std::ostream* out) { *out << row.name; }

// SearchTree already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SearchOrder : public SearchTree, public ::testing::WithParamInterface<SearchCase> {};

// Rows with two files settle precedence or rule out a wrong match: "a*.png" would fit abc.png in
// both folders if the star were a wildcard, yet the row expects nothing. The moved file is found
// by the last part of its stored path, site.png, once the old folder leads nowhere.
INSTANTIATE_TEST_SUITE_P(
    Trees, SearchOrder,
    ::testing::Values(
        SearchCase{"AbsoluteName", {"elsewhere/site.png"}, "@/elsewhere/site.png", "elsewhere/site.png"},
        SearchCase{"RelativeToTheDrawing", {"drawing/img/site.png"}, "img/site.png", "drawing/img/site.png"},
        SearchCase{"BackslashesRelativeToTheDrawing", {"drawing/img/site.png"}, "img\\site.png",
                   "drawing/img/site.png"},
        SearchCase{"MovedBesideTheDrawing", {"drawing/site.png"}, "C:\\old\\plans\\site.png", "drawing/site.png"},
        SearchCase{"TheDrawingsFolderBeforeTheSearchFolders",
                   {"drawing/site.png", "search/site.png"},
                   "site.png",
                   "drawing/site.png"},
        SearchCase{"InASearchFolder", {"search/site.png"}, "site.png", "search/site.png"},
        SearchCase{"AnotherExtensionInASearchFolder", {"search/photo.jpg"}, "photo", "search/photo.jpg"},
        SearchCase{"InTheBaseFolder", {"base/deep/site.png"}, "deep/site.png", "base/deep/site.png"},
        SearchCase{"WildcardsAreLiteral", {"search/abc.png", "drawing/abc.png"}, "a*.png", ""},
        SearchCase{"QuestionMarksAreLiteral", {"search/ab.png"}, "a?.png", ""},
        SearchCase{"Nowhere", {}, "gone.png", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SearchOrder, FindsTheFileWhereTheOrderSays) {
  for (const char* file : GetParam().files) {
    // SetUp does not make every folder the rows use, such as base/deep, so the parent is created
    // first.
    fs::create_directories((root_ / file).parent_path());
    writePng(root_ / file, 4, 4);
  }
  std::string source = GetParam().source;
  // Only the "@" is dropped and the slash after it stays, so "@/elsewhere/site.png" becomes the
  // tree's path followed by "/elsewhere/site.png".
  if (source.rfind("@", 0) == 0) source = root_.string() + source.substr(1);
  // Paths are compared as text, so the expected one is normalised first. An empty name must stay
  // empty, as joining it to the tree would give the tree's own folder.
  const std::string expected = GetParam().found[0] == 0 ? "" : (root_ / GetParam().found).lexically_normal().string();
  EXPECT_EQ(activePathOf(source), expected);
  const auto log = kvdbFindFileLog();
  // Stops the test here, since back() on an empty log would be undefined. Searches that find
  // nothing are logged as well, with an empty result.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(utf8(log.back().first), source) << "every search is logged";
  EXPECT_EQ(utf8(log.back().second), expected);
}

// "photo" matches both files, and photo.jpg is listed ahead of photo.png. The search therefore has
// to check that a candidate really is an image and go on to the next one, instead of taking the
// first match.
TEST_F(SearchTree, AFileThatIsNoImageIsPassedOver) {
  { std::ofstream(root_ / "search" / "photo.jpg") << "not an image"; }
  writePng(root_ / "search" / "photo.png", 4, 4);
  EXPECT_EQ(activePathOf("photo"), (root_ / "search" / "photo.png").string());
}

TEST_F(SearchTree, AUrlIsItsOwnActivePathAndItsLocalFileComesFromTheHost) {
  // The host has no local file for this URL yet, so the active path does not depend on one.
  EXPECT_EQ(activePathOf("https://example.invalid/site.png"), "https://example.invalid/site.png");
  KvDbHostApplicationServices* host = kvdbHostApplicationServices();
  const fs::path local = writePng(root_ / "elsewhere" / "fetched.png", 4, 4);
  host->setRemoteFile(u"https://example.invalid/site.png", kvStringFromUtf8(local.string()));
  KvString transferred;
  EXPECT_EQ(PQVUtils::TransferFile(u"https://example.invalid/site.png", transferred), kKvRemoteFileCached);
  EXPECT_EQ(utf8(transferred), local.string());
  // Eight characters include the terminator, which leaves the first seven of the path.
  KvChar small[8];
  EXPECT_EQ(PQVUtils::TransferFile(u"https://example.invalid/site.png", small, 8), kKvRemoteFileCached);
  EXPECT_EQ(kvStringToUtf8(small), local.string().substr(0, 7)) << "cut to the buffer";
  // The two refusals differ: a URL for which the host holds no file has failed, while a plain path
  // was never remote at all.
  EXPECT_EQ(PQVUtils::TransferFile(u"https://example.invalid/other.png", transferred), kKvRemoteFileFailed);
  EXPECT_EQ(PQVUtils::TransferFile(u"/local/file.png", transferred), kKvNotRemoteFile);
}

// The files hold only "x", so the listing goes by name and does not check for images. "photo"
// stands for names that begin with "photo.", which leaves out photograph.png and the bare photo.
// The vectors are compared in order, so the sequence of the matches counts too.
TEST(FolderMatches, ANameWithoutADotListsEveryExtensionAndADottedOneItsLongerNames) {
  const testkit::TempDir folder;
  for (const char* name : {"photo.jpg", "photo.jpg2", "photo.png", "photograph.png", "photo", "other.jpg"}) {
    folder.WriteFile(name, "x");
  }
  const KvString where = kvStringFromUtf8(folder.path().string());
  const auto names = [&](const char16_t* name) {
    std::vector<std::string> leaves;
    for (const KvString& match : imgenabler::matchingFiles(where, name)) {
      leaves.push_back(fs::path(utf8(match)).filename().string());
    }
    return leaves;
  };
  EXPECT_EQ(names(u"photo"), (std::vector<std::string>{"photo.jpg", "photo.jpg2", "photo.png"}));
  EXPECT_EQ(names(u"photo.jpg"), (std::vector<std::string>{"photo.jpg", "photo.jpg2"}));
  EXPECT_TRUE(names(u"ph*").empty());
  EXPECT_TRUE(names(u"").empty());
}

TEST(ImageFileFinder, WithoutTheHostsInternalServicesAnswersNotApplicable) {
  ASSERT_NE(imgenabler::imageFileFinder(), nullptr) << "installed with the module";
  KvString found;
  // Without services the answer is eNotApplicable, which a caller can tell from the eFileNotFound
  // of a search that ran and found nothing.
  EXPECT_EQ(imgenabler::imageFileFinder()->searchImageFile(found, u"x.png", u"x.png", nullptr), Kv::eNotApplicable);
  EXPECT_FALSE(imgenabler::imageFileFinder()->resolveImagePath(true, u"x.png", found));
  // A name ending in a backslash names no file to look for in the folders.
  KvAdInternalServices services;
  kvadSetInternalServices(&services);
  EXPECT_EQ(imgenabler::imageFileFinder()->searchImageFile(found, u"C:\\plans\\", u"", nullptr), Kv::eFileNotFound);
  // services is a local object, so it is uninstalled before it goes out of scope.
  kvadSetInternalServices(nullptr);
}

struct UnitCase {
  const char* name;
  int insunits;
  std::int32_t units;
};

void PrintTo(const UnitCase& row, std::ostream* out) { *out << row.name; }

class DrawingUnits : public ::testing::TestWithParam<UnitCase> {};

// The two numberings agree only in places: 0 and 20 keep their value, but inches are 1 as
// insertion units and 5 as image units, and millimetres are 4 and 1. A plain cast from one to the
// other would therefore be wrong.
INSTANTIATE_TEST_SUITE_P(Insunits, DrawingUnits,
                         ::testing::Values(UnitCase{"None", 0, 0}, UnitCase{"Inches", 1, 5}, UnitCase{"Feet", 2, 6},
                                           UnitCase{"Millimetres", 4, 1}, UnitCase{"Yards", 10, 7},
                                           UnitCase{"Mils", 9, 10}, UnitCase{"Parsecs", 20, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DrawingUnits, AreTheImageUnitsOfTheInsertionUnits) {
  ImageDrawing drawing;
  drawing.database().setInsunits(static_cast<KvDb::UnitsValue>(GetParam().insunits));
  EXPECT_EQ(PQVUtils::userScale(&drawing.database()), GetParam().units);
  EXPECT_EQ(PQVUtils::userScale(nullptr), GetParam().units) << "the working drawing's";
}

TEST(UnitNames, AreTheHostsTextsAndConvertThroughItsConverter) {
  ImageDrawing drawing;
  drawing.database().setInsunits(static_cast<KvDb::UnitsValue>(1));  // inches
  KvChar name[128];
  // Zero and values outside the known units, on either side, fall back to the same text.
  for (std::int32_t unitless : {0, 21, -7}) {
    PQVUtils::getUserScaleText(name, 128, unitless, nullptr);
    EXPECT_EQ(kvStringToUtf8(name), "Unitless") << unitless;
  }
  // Unlike -7 above, -1 has a meaning of its own: it asks for the unit of the given drawing, set
  // to inches at the start of the test.
  PQVUtils::getUserScaleText(name, 128, -1, &drawing.database());
  EXPECT_EQ(kvStringToUtf8(name), "Inch");
  KvChar small[4];
  PQVUtils::getUserScaleText(small, 4, KvDbRasterImageDef::kMillimeter, nullptr);
  EXPECT_EQ(kvStringToUtf8(small), "Mil") << "cut to the buffer, never past it";
  // With no unit on one side there is nothing to convert, so the factor is 1 and sizes stay as
  // they are.
  EXPECT_DOUBLE_EQ(PQVUtils::convertUnits(KvDbRasterImageDef::kNone, KvDbRasterImageDef::kMeter), 1.0);
  EXPECT_DOUBLE_EQ(PQVUtils::convertUnits(KvDbRasterImageDef::kInch, KvDbRasterImageDef::kMillimeter), 25.4);
  EXPECT_DOUBLE_EQ(PQVUtils::convertUnits(KvDbRasterImageDef::kFoot, KvDbRasterImageDef::kInch), 12.0);
  double factor = 0.0;
  EXPECT_TRUE(PQVUtils::convertUnits(u"Light Year", u"Parsec", factor));
  // Both lengths are in millimetres, so the unit cancels out and the factor is about 0.3066
  // parsecs to a light year.
  EXPECT_NEAR(factor, 9.4607304725808e18 / 3.0856775814913673e19, 1e-15);
  EXPECT_FALSE(PQVUtils::convertUnits(u"Light Year Long", u"Parsec", factor)) << "only the first blank";
}

TEST(UserScaleText, SetsTheUnitOfTheNameWhateverItsLetterCase) {
  // No call below names this drawing, but it must stay alive: it is the working drawing that they
  // fall back on.
  ImageDrawing drawing;
  EXPECT_TRUE(PQVUtils::setUserScaleText(u"CENTIMETER"));
  KvDbRasterVariables* variables = pqvOpenRasterVariables(KvDb::kForRead, nullptr);
  ASSERT_NE(variables, nullptr);
  EXPECT_EQ(variables->userScale(), KvDbRasterImageDef::kCentimeter);
  // Closed before the next setUserScaleText, which has to change the same object.
  variables->close();
  EXPECT_TRUE(PQVUtils::setUserScaleText(u"unitless"));
  EXPECT_FALSE(PQVUtils::setUserScaleText(u"Cubit"));
}

TEST(ImageUtilities, TheToolkitsExtensionsAndFilterAndTypedOpening) {
  const std::string extensions = kvStringToUtf8(PQVUtils::getImageFileExtensions());
  EXPECT_NE(extensions.find("PNG"), std::string::npos);
  EXPECT_EQ(extensions.find('.'), std::string::npos);
  const std::string filter = kvStringToUtf8(PQVUtils::getImageFilterString());
  // rfind with position 0 tests for a prefix: it can match only at the very start of the text.
  EXPECT_EQ(filter.rfind("All image files (", 0), 0u);
  EXPECT_NE(filter.find("|*.png"), std::string::npos);

  ImageDrawing drawing;
  writePng(drawing.folder() / "a.png", 4, 4);
  const KvDbObjectId definition = drawing.addDefinition((drawing.folder() / "a.png").string());
  const KvDbObjectId image = drawing.addImage(definition);
  KvDbRasterImageDef* opened = PQVUtils::openImageDef(definition, KvDb::kForRead);
  ASSERT_NE(opened, nullptr);
  opened->close();
  // The typed openers check the class of the object and give null on a mismatch, so the caller has
  // nothing to close in that case.
  EXPECT_EQ(PQVUtils::openRasterDef(image, KvDb::kForRead), nullptr) << "an image is no definition";
  KvDbRasterImage* entity = PQVUtils::openRasterEntity(image, KvDb::kForRead);
  ASSERT_NE(entity, nullptr);
  entity->close();
  EXPECT_EQ(PQVUtils::openRasterEntity(definition, KvDb::kForRead), nullptr);
  // And the definition is free to open again: nothing was left open.
  Opened<KvDbRasterImageDef> again(definition, KvDb::kForWrite);
  EXPECT_EQ(again.status(), Kv::eOk);
  KvDbRasterImageDefReactor* reactor = PQVUtils::getCreateReactor();
  ASSERT_NE(reactor, nullptr);
  // The caller owns the reactor it gets here.
  delete reactor;
  EXPECT_TRUE(PQVUtils::rx_ucsXDir().isEqualTo(KvGeVector3d::kXAxis));
}

TEST(ModuleServices, FrameSelectionIsReadThroughTheInternalServices) {
  EXPECT_FALSE(imgenabler::isFrameSelectionOn()) << "no internal services";
  KvAdInternalServices services;
  kvadSetInternalServices(&services);
  EXPECT_TRUE(imgenabler::isFrameSelectionOn());  // FRAMESELECTION is 1 by default
  setSystemVariable(u"FRAMESELECTION", 0);
  EXPECT_FALSE(imgenabler::isFrameSelectionOn());
  kvadSetInternalServices(nullptr);
  // Resource texts do not need the internal services, which were removed just above. An unknown
  // number gives an empty text, not an error.
  EXPECT_EQ(kvStringToUtf8(imgenabler::loadResourceString(10005)), "Inch");
  EXPECT_EQ(kvStringToUtf8(imgenabler::loadResourceString(9)), "");
}

TEST(ModuleServices, TouchingABlocksReferencesReachesEveryOneOfThem) {
  ImageDrawing drawing;
  KvDbObjectId block;
  {
    KvDbBlockTable* table = nullptr;
    ASSERT_EQ(drawing.database().getBlockTable(table, KvDb::kForWrite), Kv::eOk);
    auto* record = new KvDbBlockTableRecord();
    ASSERT_EQ(record->setName(u"frame"), Kv::eOk);
    ASSERT_EQ(table->add(block, record), Kv::eOk);
    // Once the table has taken the record it is closed, not deleted. Both are closed before the
    // references to the block are made.
    record->close();
    table->close();
  }
  std::vector<KvDbObjectId> references;
  for (int i = 0; i < 2; ++i) {
    Opened<KvDbBlockTableRecord> model(drawing.database().modelSpaceId(), KvDb::kForWrite);
    KvDbObjectId id;
    auto* reference = new KvDbBlockReference(KvGePoint3d(i, 0, 0), block);
    ASSERT_EQ(model->appendKvDbEntity(id, reference), Kv::eOk);
    reference->close();
    references.push_back(id);
  }
  KvDbObjectIdArray found;
  ASSERT_EQ(kvdbBlockReferenceIds(block, found), Kv::eOk);
  // The ids must come back in the order in which the references were appended, not merely as the
  // same set.
  EXPECT_EQ(found, references);
  EXPECT_EQ(imgenabler::touchBlockReferences(block), Kv::eOk);
  {
    // Holding the second reference open makes the walk fail after the first one has gone well, so
    // an early success must not hide a later failure. The scope ends the hold before the next
    // call.
    Opened<KvDbBlockReference> held(references[1], KvDb::kForWrite);
    EXPECT_EQ(imgenabler::touchBlockReferences(block), Kv::eWasOpenForWrite) << "the last failure is answered";
  }
  EXPECT_EQ(imgenabler::touchBlockReferences(KvDbObjectId::kNull), Kv::eNullObjectId);
}

}  // namespace

namespace {

// A drawing that came from a URL, with images its server offers beside it.
class RemoteDrawing : public SearchTree {
 protected:
  void SetUp() override {
    // The base class comes first: it creates the tree and saves plan.dxf, the local file that is
    // registered for the drawing's URL below.
    SearchTree::SetUp();
    host_ = kvdbHostApplicationServices();
    host_->setRemoteFile(u"https://plans.example/site/plan.dxf",
                         kvStringFromUtf8((root_ / "drawing" / "plan.dxf").string()));
    fs::create_directories(root_ / "downloads");
    // "downloads" is neither the drawing's folder nor a search or base folder, so only the host's
    // record of the URL leads to this file. Its size, 24 by 12, lets the tests recognise it.
    writePng(root_ / "downloads" / "site.png", 24, 12);
    host_->setRemoteFile(u"https://plans.example/site/img/site.png",
                         kvStringFromUtf8((root_ / "downloads" / "site.png").string()));
  }
  KvDbHostApplicationServices* host_ = nullptr;
};

// The local drawing/img folder is empty, so the name is resolved against the drawing's URL
// instead: plan.dxf is dropped, img/site.png is put in its place, and the backslash becomes a
// slash. The active name stays the URL, although the pixels come from the downloaded copy.
TEST_F(RemoteDrawing, AnImageBesideItIsTheServersAndReadFromItsLocalFile) {
  const KvDbObjectId id = drawing_.addDefinition("img\\site.png");
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForRead);
  EXPECT_EQ(utf8(definition->activeFileName()), "https://plans.example/site/img/site.png");
  EXPECT_TRUE(definition->isLoaded());
  EXPECT_DOUBLE_EQ(definition->size().x, 24.0);
}

TEST_F(RemoteDrawing, AUrlNamedDirectlyIsReadFromItsLocalFileAndAnUnknownOneNot) {
  const KvDbObjectId known = drawing_.addDefinition("https://plans.example/site/img/site.png");
  {
    Opened<KvDbRasterImageDef> definition(known, KvDb::kForRead);
    EXPECT_TRUE(definition->isLoaded());
    EXPECT_DOUBLE_EQ(definition->size().y, 12.0);
  }
  const KvDbObjectId unknown = drawing_.addDefinition("https://plans.example/other.png");
  // Opened for write because load() is called on it below. The active name is still the URL, so a
  // name that is not empty does not prove that there is a file to read; isLoaded() and the status
  // of load() tell that.
  Opened<KvDbRasterImageDef> definition(unknown, KvDb::kForWrite);
  EXPECT_EQ(utf8(definition->activeFileName()), "https://plans.example/other.png");
  EXPECT_FALSE(definition->isLoaded());
  EXPECT_EQ(definition->load(), Kv::eFileNotUsable);
}

}  // namespace
