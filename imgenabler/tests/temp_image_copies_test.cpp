// Local copies of network images as the module makes them: a temporary
// folder stands for the network share, and the copies go to the folder
// below the xref load path. What is checked is what lands on disk and the
// path a definition is given to open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cadhost/kv_db_host.h"
#include "cadhost/kv_pal.h"
#include "cadhost/kv_rx_module.h"
#include "cadhost/kv_rx_variables.h"
#include "image_fixture.h"
#include "imp_raster_image_def.h"
#include "temp_image_copies.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace imgenabler_test;

// Drives the copy service end to end: a source below the share prefix is resolved, a copy appears
// in the folder below the xref load path, and the copy path handed in keeps track of what a
// definition holds. The early tests call the service directly with such a path, while the later
// ones go through drawings and their definitions, including the background copies started for a
// whole drawing. XLOADCTL, the load path, the network prefixes and the service itself belong to
// the process, so the fixture sets them up and puts them back. Many checks compare the complete
// tree of the copy folder, because a leftover copy is as wrong as a missing one.
KvString wide(const fs::path& path) { return kvStringFromUtf8(path.string()); }
std::string narrow(const KvString& text) { return kvStringToUtf8(text); }

void setLoadControl(std::int16_t value) { setSystemVariable(u"XLOADCTL", value); }

// Every file and link below the folder, as paths relative to it.
std::set<std::string> treeOf(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  // The error_code overloads turn a folder that does not exist into an empty set instead of an
  // exception; tests take a listing before the first copy has been made.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.insert(fs::relative(it->path(), folder).string());
  }
  return names;
}

// A negative offset lies in the past. The function returns void because ASSERT_EQ needs that in
// order to leave early.
void setModifiedTime(const fs::path& path, std::chrono::seconds offsetFromNow) {
  const auto when = std::chrono::system_clock::now() + offsetFromNow;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  const timespec times[2] = {{.tv_sec = seconds, .tv_nsec = 0}, {.tv_sec = seconds, .tv_nsec = 0}};
  // Without AT_SYMLINK_NOFOLLOW the time would land on a link's target, and the aged link in the
  // cleanup test would not be old itself.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A share (a temporary folder set as a network share), a local folder, and
// the xref load path in a folder of the test's own, with the service
// started afresh there.
class NetworkImages : public ::testing::Test {
 protected:
  NetworkImages() {
    // The prefix comes first, so that the service started by the next call already finds the share
    // marked as a network path.
    PAL::FileSystem::setNetworkPathPrefixes({wide(share_.path())});
    useLoadPath(base_.path());
  }
  // Runs before the three temporary directories are removed, so the process no longer points at
  // them when they vanish. XLOADCTL returns to 2, the value under which network images are copied.
  ~NetworkImages() override {
    setLoadControl(2);
    kvdbSetXloadPath(nullptr);
    PAL::FileSystem::setNetworkPathPrefixes({});
  }

  static void restartService() {
    imgenabler::stopTempImageCopyService();
    imgenabler::startTempImageCopyService();
  }
  // A new load path is followed by a restart, so that the service sets up its copy folder from the
  // new place and carries nothing over from the old one.
  static void useLoadPath(const fs::path& folder) {
    kvdbSetXloadPath(wide(folder).text());
    restartService();
  }
  fs::path copyFolder() const { return base_.path() / "TempXRefImageFiles"; }

  // What a definition with the copy path is given to open for `found`.
  static std::string resolve(const fs::path& found, KvString& copyPath, KvDbDatabase* database = nullptr) {
    KvString result;
    TempImageCopyService::resolveImagePath(result, wide(found), copyPath, database);
    return narrow(result);
  }

  testkit::TempDir share_;
  testkit::TempDir local_;
  testkit::TempDir base_;
};

TEST_F(NetworkImages, XloadctlDecidesWhetherANetworkImageIsReadFromACopy) {
  struct Case {
    const char* name;
    std::int16_t loadControl;
    bool onShare;
    bool copied;
  };
  // In this order the cache made by the first resolution has to follow the
  // later changes.
  const Case cases[] = {
      {.name = "2: a network image", .loadControl = 2, .onShare = true, .copied = true},
      {.name = "1: a network image", .loadControl = 1, .onShare = true, .copied = false},
      {.name = "0: a network image", .loadControl = 0, .onShare = true, .copied = false},
      {.name = "0: a local image", .loadControl = 0, .onShare = false, .copied = false},
      {.name = "2 again: a network image", .loadControl = 2, .onShare = true, .copied = true},
      {.name = "2: a local image", .loadControl = 2, .onShare = false, .copied = false},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A different name for each row keeps a copy from an earlier row from answering for this one,
    // and is why the expected number is always 0.
    const std::string stem = "plan" + std::to_string(row++);
    const fs::path source = (c.onShare ? share_ : local_).WriteFile(stem + ".png", "bytes of " + stem);
    setLoadControl(c.loadControl);
    // Copies from earlier rows remain in the folder, so a row without a copy is compared with this
    // listing and not with an empty folder.
    const std::set<std::string> before = treeOf(copyFolder());
    KvString copyPath;
    const std::string result = resolve(source, copyPath);
    if (!c.copied) {
      EXPECT_EQ(result, source.string());
      EXPECT_EQ(narrow(copyPath), "");
      EXPECT_EQ(treeOf(copyFolder()), before);
      continue;
    }
    EXPECT_EQ(result, (copyFolder() / (stem + "$0$.png")).string());
    EXPECT_EQ(narrow(copyPath), result);
    EXPECT_EQ(testkit::ReadFile(result), "bytes of " + stem);
  }
}

TEST(LoadControl, AsksForCopiesWith2AndWithoutA16BitValue) {
  struct Case {
    const char* name;
    int type;
    std::int64_t value;
    bool copies;
  };
  // Only a 16-bit 0 or 1 turns copies off. The 32-bit 1 and the text carrying 0 show that the type
  // is looked at before the number; anything not understood counts as a request for copies.
  const Case cases[] = {
      {.name = "2", .type = kResShort, .value = 2, .copies = true},
      {.name = "1", .type = kResShort, .value = 1, .copies = false},
      {.name = "0", .type = kResShort, .value = 0, .copies = false},
      {.name = "no value", .type = kResNone, .value = 0, .copies = true},
      {.name = "a 32-bit 1", .type = kResLong, .value = 1, .copies = true},
      {.name = "a text", .type = kResString, .value = 0, .copies = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvResBuf item;
    item.restype = c.type;
    item.integer = c.value;
    EXPECT_EQ(imgenabler::loadControlAsksForCopies(item), c.copies);
  }
}

TEST_F(NetworkImages, ADefinitionKeepsItsCopyAndGetsAFreshOneWhenItIsGone) {
  const fs::path source = share_.WriteFile("a.png", "first");
  KvString copyPath;
  const std::string first = resolve(source, copyPath);
  ASSERT_EQ(first, (copyFolder() / "a$0$.png").string());

  // The path already names a valid copy of an unchanged source, so it is returned as it is.
  // Copying again would have left a second file, a$1$.png.
  EXPECT_EQ(resolve(source, copyPath), first);
  EXPECT_EQ(treeOf(copyFolder()), std::set<std::string>{"a$0$.png"}) << "copied again";

  // Deleting the file behind the service's back frees number 0. The next resolution has to notice
  // the loss instead of trusting its record, and the new copy gets the same name again.
  fs::remove(first);
  const std::string fresh = resolve(source, copyPath);
  EXPECT_EQ(fresh, first);
  EXPECT_EQ(narrow(copyPath), fresh);
  EXPECT_EQ(testkit::ReadFile(fresh), "first");
}

TEST_F(NetworkImages, AChangedSourceIsCopiedAnewAndItsOldCopyGoes) {
  const fs::path source = share_.WriteFile("a.png", "first");
  // Moves the source a minute back so that the rewrite below is sure to change its time, even on a
  // file system with coarse timestamps. The length changes as well.
  setModifiedTime(source, std::chrono::seconds(-60));
  KvString copyPath;
  const std::string first = resolve(source, copyPath);
  ASSERT_EQ(testkit::ReadFile(first), "first");
  // A definition of the same file that has no copy yet is given the same one.
  KvString otherCopyPath;
  EXPECT_EQ(resolve(source, otherCopyPath), first);

  share_.WriteFile("a.png", "second, longer");
  // The first definition moves to a new copy while the old one stays on disk, since the other
  // definition still holds it. For a moment the folder has two files.
  const std::string renewed = resolve(source, copyPath);
  EXPECT_EQ(testkit::ReadFile(renewed), "second, longer");
  EXPECT_EQ(testkit::ReadFile(first), "first") << "the other definition still reads the old copy";
  // The second definition now finds its copy out of date, takes the renewed one and gives up the
  // old. It was the last holder, so the old file goes and one remains.
  EXPECT_EQ(resolve(source, otherCopyPath), renewed);
  EXPECT_EQ(treeOf(copyFolder()).size(), 1u) << "and lets it go when it takes the new one";
}

TEST_F(NetworkImages, ACopyTwoDefinitionsReadGoesWhenTheLastLetsItGo) {
  const fs::path source = share_.WriteFile("a.png", "shared");
  KvString firstHolder;
  KvString secondHolder;
  const std::string copy = resolve(source, firstHolder);
  ASSERT_EQ(resolve(source, secondHolder), copy);
  // A call gives up one holder's share of the copy. The file is deleted when no holder is left,
  // not at the first request.
  imgenabler::removeTempCopy(firstHolder);
  EXPECT_TRUE(fs::exists(copy)) << "still read by the second";
  imgenabler::removeTempCopy(secondHolder);
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(NetworkImages, WithoutAPrivateCopyFolderImagesAreReadFromTheirSources) {
  struct Case {
    const char* name;
    // Spoils the base folder; answers the xref load path to use.
    std::function<fs::path(const testkit::TempDir& base)> spoil;
  };
  // Each entry breaks one condition and leaves the rest in order. The link, for example, leads to
  // a folder with owner-only permissions, so being a link is the one reason to refuse it.
  const Case cases[] = {
      {.name = "the load path is a file", .spoil = [](const auto& base) { return base.WriteFile("file", "x"); }},
      {.name = "the load path is missing", .spoil = [](const auto& base) { return base.path() / "missing"; }},
      {.name = "the copy folder is a file",
       .spoil =
           [](const auto& base) {
             base.WriteFile("TempXRefImageFiles", "x");
             return base.path();
           }},
      {.name = "the copy folder is a link to a private folder",
       .spoil =
           [](const auto& base) {
             fs::create_directory(base.path() / "elsewhere");
             fs::permissions(base.path() / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(base.path() / "elsewhere", base.path() / "TempXRefImageFiles");
             return base.path();
           }},
      {.name = "the copy folder is writable by its group",
       .spoil =
           [](const auto& base) {
             fs::create_directory(base.path() / "TempXRefImageFiles");
             // Set explicitly after creation, because the process's file creation mask could strip
             // the group bits from a newly made folder and the row would then test nothing.
             fs::permissions(base.path() / "TempXRefImageFiles", fs::perms::owner_all | fs::perms::group_all,
                             fs::perm_options::replace);
             return base.path();
           }},
      {.name = "the copy folder is writable by anyone",
       .spoil =
           [](const auto& base) {
             fs::create_directory(base.path() / "TempXRefImageFiles");
             fs::permissions(base.path() / "TempXRefImageFiles", fs::perms::owner_all | fs::perms::others_write,
                             fs::perm_options::replace);
             return base.path();
           }},
  };
  const fs::path source = share_.WriteFile("a.png", "bytes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::TempDir base;
    // The restart inside makes the service look at the spoiled folder afresh; otherwise it could
    // go on using the good one from the fixture.
    useLoadPath(c.spoil(base));
    const std::set<std::string> before = treeOf(base.path());
    KvString copyPath;
    EXPECT_EQ(resolve(source, copyPath), source.string());
    EXPECT_EQ(narrow(copyPath), "");
    // Refusing the folder also means leaving it alone: no repair of its permissions by replacing
    // it, no missing load path created, no file put through the link.
    EXPECT_EQ(treeOf(base.path()), before);
  }
}

TEST_F(NetworkImages, ACopyFolderOfAnotherUserIsNotUsed) {
  fs::create_directory(copyFolder());
  // Past this line the test runs as root, whom permissions would not stop from writing. An empty
  // folder afterwards therefore shows that the owner was checked.
  if (::chown(copyFolder().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "giving a folder away needs root";
  const fs::path source = share_.WriteFile("a.png", "bytes");
  KvString copyPath;
  EXPECT_EQ(resolve(source, copyPath), source.string());
  EXPECT_TRUE(fs::is_empty(copyFolder()));
}

TEST_F(NetworkImages, StartingRemovesCopiesMoreThanADayAwayAndNothingElse) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    seconds age;
    bool kept;
  };
  // The limit is 86400 seconds in either direction. 86460 is a minute beyond it, and negative ages
  // stand for times in the future, which a changed clock can produce.
  const Case cases[] = {
      {.name = "a day and a minute old", .age = seconds(86460), .kept = false},
      {.name = "a day and a minute ahead", .age = seconds(-86460), .kept = false},
      {.name = "an hour old", .age = seconds(3600), .kept = true},
      {.name = "an hour ahead", .age = seconds(-3600), .kept = true},
      {.name = "just made", .age = seconds(0), .kept = true},
  };
  for (const Case& c : cases) {
    // An age becomes an offset with the opposite sign: 3600 seconds old means a modified time 3600
    // seconds before now. The files are not copies the service made, so their age is all it has to
    // go by.
    setModifiedTime(base_.WriteFile(std::string("TempXRefImageFiles/") + c.name, "copy"), -c.age);
  }
  // Old too, but no regular files: a link (to a file outside) and a folder.
  const fs::path outside = local_.WriteFile("outside.png", "not ours");
  setModifiedTime(outside, seconds(-2 * 86400));
  fs::create_symlink(outside, copyFolder() / "link.png");
  setModifiedTime(copyFolder() / "link.png", seconds(-2 * 86400));
  fs::create_directory(copyFolder() / "folder");
  setModifiedTime(copyFolder() / "folder", seconds(-2 * 86400));

  // The module's unload and load stop the service and start it again.
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  ModuleEnvironment::reload();
  for (const Case& c : cases) EXPECT_EQ(fs::exists(copyFolder() / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_symlink(copyFolder() / "link.png"));
  EXPECT_EQ(testkit::ReadFile(outside), "not ours");
  EXPECT_TRUE(fs::is_directory(copyFolder() / "folder"));
}

TEST_F(NetworkImages, RemovingACopyDeletesOnlyARegularFileDirectlyInTheFolder) {
  const fs::path source = share_.WriteFile("a.png", "bytes");
  KvString made;
  resolve(source, made);
  // A real copy is kept at hand for the end, to show that the same call does delete what it
  // should.
  ASSERT_FALSE(made.isEmpty());
  fs::create_directory(copyFolder() / "sub");
  const fs::path outside = share_.WriteFile("victim.png", "not ours");
  fs::create_symlink(outside, copyFolder() / "link.png");
  struct Case {
    const char* name;
    fs::path given;
    fs::path afterwards;  // what must be there after
  };
  // Building the table also creates files: the base_.WriteFile calls put the victims in place
  // whose survival is checked later.
  const Case cases[] = {
      {.name = "a file outside", .given = outside, .afterwards = outside},
      {.name = "a path climbing out of the folder",
       .given = copyFolder() / ".." / "victim.png",
       .afterwards = base_.WriteFile("victim.png", "not ours")},
      {.name = "a file in a subfolder",
       .given = copyFolder() / "sub" / "victim.png",
       .afterwards = base_.WriteFile("TempXRefImageFiles/sub/victim.png", "not ours")},
      {.name = "a link in the folder to a file outside", .given = copyFolder() / "link.png", .afterwards = outside},
      {.name = "the link itself", .given = copyFolder() / "link.png", .afterwards = copyFolder() / "link.png"},
      {.name = "the folder", .given = copyFolder(), .afterwards = copyFolder()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvString copyPath = wide(c.given);
    imgenabler::removeTempCopy(copyPath);
    // The caller's path is cleared even when the file was refused and left alone, so a definition
    // does not hold on to a path that is not a copy.
    EXPECT_EQ(narrow(copyPath), "");
    // symlink_status looks at the entry itself, so the row about the link checks the link and not
    // the file it points to.
    EXPECT_TRUE(fs::exists(fs::symlink_status(c.afterwards)));
  }
  EXPECT_EQ(testkit::ReadFile(outside), "not ours");

  // Saved first, because removeTempCopy empties the string that holds the path.
  const fs::path copy = narrow(made);
  imgenabler::removeTempCopy(made);
  EXPECT_EQ(narrow(made), "");
  EXPECT_FALSE(fs::exists(copy));
  fs::path found;
  // The record of finished copies has to go with the file; otherwise another definition of this
  // source would be given a path that no longer exists.
  EXPECT_FALSE(imgenabler::findCompletedCopy(source, found)) << "a removed copy is still found";
}

TEST_F(NetworkImages, ADefinitionsCopyGoesWhenItIsReleasedOrDestroyed) {
  struct Case {
    const char* name;
    bool destroyDrawing;
  };
  const Case cases[] = {
      {.name = "released (new file name, unload)", .destroyDrawing = false},
      {.name = "destroyed with its drawing", .destroyDrawing = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = writePng(share_.path() / (std::string(c.destroyDrawing ? "d" : "r") + ".png"), 4, 3);
    // An optional lets the test end the drawing's life at a chosen point instead of at the end of
    // the scope.
    std::optional<ImageDrawing> drawing(std::in_place);
    const KvDbObjectId id = drawing->addDefinition(source.string());
    std::string copy;
    {
      Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
      auto* imp = dynamic_cast<KvDbImpRasterImageDef*>(definition->ptrImp());
      ASSERT_NE(imp, nullptr);
      // A file outside the network prefix must not count as needing a copy; the same question for
      // the share's file has to be answered with yes.
      EXPECT_FALSE(imp->hasLocalNetworkCopy(wide(local_.WriteFile("local.png", "x"))));
      ASSERT_TRUE(imp->hasLocalNetworkCopy(wide(source)));
      copy = narrow(imp->localReadablePath(wide(source)));
      ASSERT_EQ(fs::path(copy).parent_path(), copyFolder());
      ASSERT_TRUE(fs::exists(copy));
      // In this row the drawing stays alive until after the last check, so the copy disappears
      // through the release alone.
      if (!c.destroyDrawing) imp->releaseLocalCopy();
    }
    if (c.destroyDrawing) drawing.reset();
    EXPECT_FALSE(fs::exists(copy));
  }
}

// A drawing saved on the share, with images beside it (by a relative name),
// elsewhere on the share (by its full name), and on the local disk.
class NetworkDrawing : public NetworkImages {
 protected:
  // The drawing is saved before definitions are added, because "images/a.png" can be found only
  // relative to the folder of a drawing that has a file path.
  void SetUp() override {
    fs::create_directories(share_.path() / "drawings" / "images");
    ASSERT_EQ(drawing_.database().saveAs(wide(share_.path() / "drawings" / "site.dxf").text()), Kv::eOk);
    besideDrawing_ = writePng(share_.path() / "drawings" / "images" / "a.png", 4, 3);
    onShare_ = writePng(share_.path() / "b.png", 4, 3);
    onLocalDisk_ = writePng(local_.path() / "c.png", 4, 3);
    besideId_ = drawing_.addDefinition("images/a.png");
    onShareId_ = drawing_.addDefinition(onShare_.string());
    onLocalDiskId_ = drawing_.addDefinition(onLocalDisk_.string());
  }

  std::optional<std::string> completedCopyOf(const fs::path& source) {
    fs::path copy;
    // The tests ask right after starting background copies, without any wait of their own, so they
    // count on this lookup to deal with a copy that is still under way.
    if (!imgenabler::findCompletedCopy(source, copy)) return std::nullopt;
    return copy.string();
  }

  // As a member of the derived fixture the drawing is destroyed before the base fixture's settings
  // and directories, so its definitions let go of their copies while the folder still exists.
  ImageDrawing drawing_;
  fs::path besideDrawing_;
  fs::path onShare_;
  fs::path onLocalDisk_;
  KvDbObjectId besideId_;
  KvDbObjectId onShareId_;
  KvDbObjectId onLocalDiskId_;
};

TEST_F(NetworkDrawing, TheFirstNetworkImageResolvedStartsCopiesOfAllTheDrawingsNetworkImages) {
  KvString copyPath;
  // Passing the database is what widens the request: one image is resolved, and the drawing's
  // other network images are copied with it.
  const std::string resolved = resolve(onShare_, copyPath, &drawing_.database());
  EXPECT_EQ(resolved, (copyFolder() / "b$0$.png").string());

  const std::optional<std::string> beside = completedCopyOf(besideDrawing_);
  ASSERT_TRUE(beside.has_value());
  EXPECT_EQ(testkit::ReadFile(*beside), testkit::ReadFile(besideDrawing_));
  EXPECT_FALSE(completedCopyOf(onLocalDisk_).has_value());
  // One copy per network image, although b.png was asked for both here and by the drawing's own
  // definition; the local c.png is absent.
  EXPECT_EQ(treeOf(copyFolder()), (std::set<std::string>{"a$0$.png", "b$0$.png"}));
}

TEST_F(NetworkDrawing, ADrawingWithoutAFilePathStartsNoCopies) {
  ImageDrawing unsaved;
  // Named while copies are off, so only the start below could copy.
  setLoadControl(0);
  unsaved.addDefinition(onShare_.string());
  setLoadControl(2);
  const std::set<std::string> before = treeOf(copyFolder());
  // Called directly with copies allowed, so the missing file path of the drawing is the one thing
  // that holds the copying back.
  TempImageCopyService::triggerMultiThreadCopy(&unsaved.database());
  EXPECT_EQ(treeOf(copyFolder()), before);
}

TEST_F(NetworkDrawing, AForgottenDrawingStartsItsCopiesAgain) {
  KvString copyPath;
  resolve(onShare_, copyPath, &drawing_.database());
  std::optional<std::string> beside = completedCopyOf(besideDrawing_);
  ASSERT_TRUE(beside.has_value());
  KvString besideCopy = wide(*beside);
  // The removed copy serves as a marker: a$0$.png can come back only if the copies for the whole
  // drawing are started once more.
  imgenabler::removeTempCopy(besideCopy);

  KvString again;
  resolve(onShare_, again, &drawing_.database());
  EXPECT_EQ(treeOf(copyFolder()), std::set<std::string>{"b$0$.png"}) << "the drawing's copies started twice";

  // Clears the note that this drawing has had its copies started. The next resolution then counts
  // as its first again, and a.png returns under the freed number 0.
  TempImageCopyService::forgetDatabase(&drawing_.database());
  KvString afterForgetting;
  resolve(onShare_, afterForgetting, &drawing_.database());
  EXPECT_EQ(treeOf(copyFolder()), (std::set<std::string>{"a$0$.png", "b$0$.png"}));
}

TEST_F(NetworkDrawing, StartingTheCopiesLoadsAgainTheDefinitionsThatWantTheirImages) {
  {
    Opened<KvDbRasterImageDef> local(onLocalDiskId_, KvDb::kForWrite);
    ASSERT_EQ(local->unload(), Kv::eOk);
  }
  // Both files change; only the definition that is loaded reads its file again.
  writePng(onShare_, 8, 6);
  writePng(onLocalDisk_, 8, 6);
  // Both pictures have grown from 4 by 3 to 8 by 6 on disk. A definition that is loaded again
  // reports a width of 8, one left alone still reports 4.
  TempImageCopyService::triggerMultiThreadCopy(&drawing_.database());

  Opened<KvDbRasterImageDef> loaded(onShareId_, KvDb::kForRead);
  EXPECT_DOUBLE_EQ(loaded->size().x, 8.0);
  EXPECT_TRUE(loaded->isLoaded());
  Opened<KvDbRasterImageDef> unloaded(onLocalDiskId_, KvDb::kForRead);
  EXPECT_DOUBLE_EQ(unloaded->size().x, 4.0);
  EXPECT_FALSE(unloaded->shouldLoad());
}

TEST_F(NetworkDrawing, ADefinitionOpenElsewhereIsPassedOverWhenTheCopiesStart) {
  writePng(onShare_, 8, 6);
  {
    Opened<KvDbRasterImageDef> held(onShareId_, KvDb::kForWrite);
    TempImageCopyService::triggerMultiThreadCopy(&drawing_.database());
  }
  Opened<KvDbRasterImageDef> definition(onShareId_, KvDb::kForRead);
  // The old width, although the file is now 8 wide: the definition could not be opened and so was
  // not loaded again.
  EXPECT_DOUBLE_EQ(definition->size().x, 4.0);
  // Its name could not be read either; the drawing's other images go on.
  EXPECT_FALSE(completedCopyOf(onShare_).has_value());
  EXPECT_TRUE(completedCopyOf(besideDrawing_).has_value());
}

// Copies of a drawing's images (each large enough to take a moment) whose
// drawing is gone before they finish.
class ManyNetworkImages : public NetworkImages {
 protected:
  // Returns the source paths after its local drawing has been destroyed, possibly with copies
  // still queued. It uses EXPECT throughout because ASSERT cannot be used in a function that
  // returns a value.
  std::vector<fs::path> startCopiesOfAGoneDrawing(const std::string& prefix) {
    std::vector<fs::path> sources;
    ImageDrawing drawing;
    EXPECT_EQ(drawing.database().saveAs(wide(share_.path() / (prefix + ".dxf")).text()), Kv::eOk);
    // Named while copies are off and then unloaded, so no definition takes
    // a copy as its own: the background copies alone are what is tested.
    setLoadControl(0);
    for (int i = 0; i < 12; ++i) {
      sources.push_back(writePng(share_.path() / (prefix + std::to_string(i) + ".png"), 600, 400));
      const KvDbObjectId id = drawing.addDefinition(sources.back().string());
      Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
      EXPECT_EQ(definition->unload(), Kv::eOk);
    }
    // Copies have to be allowed again before the start, which would otherwise do nothing.
    setLoadControl(2);
    TempImageCopyService::triggerMultiThreadCopy(&drawing.database());
    return sources;
  }
};

TEST_F(ManyNetworkImages, CopiesOutliveTheirDrawingAndUnloadingRemovesEveryCopy) {
  for (const fs::path& source : startCopiesOfAGoneDrawing("done")) {
    fs::path copy;
    // The drawing is already gone here, so the copying must not depend on it once started.
    ASSERT_TRUE(imgenabler::findCompletedCopy(source, copy)) << source;
    EXPECT_EQ(testkit::ReadFile(copy), testkit::ReadFile(source));
  }
  // And copies still queued or running when the module goes.
  startCopiesOfAGoneDrawing("pending");

  // Unloading comes straight after the second batch is queued, so it has to cope with copies
  // waiting, running and finished. The empty folder covers the first batch as well.
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  EXPECT_EQ(treeOf(copyFolder()), std::set<std::string>{});
  // Later tests in the same process need the module back.
  ModuleEnvironment::reload();
}

}  // namespace

namespace {

TEST_F(NetworkImages, ADefinitionOfANetworkImageOpensItsLocalCopyAndLetsItGoOnUnload) {
  ImageDrawing drawing;
  // Saving on the share gives the bare name "site.png" a folder to be found in, and makes the
  // image a network image.
  ASSERT_EQ(drawing.database().saveAs(wide(share_.path() / "plan.dxf").text()), Kv::eOk);
  writePng(share_.path() / "site.png", 12, 6);
  const KvDbObjectId id = drawing.addDefinition("site.png");
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
  EXPECT_EQ(narrow(definition->activeFileName()), (share_.path() / "site.png").string()) << "the name stays the share's";
  EXPECT_TRUE(definition->isLoaded());
  EXPECT_DOUBLE_EQ(definition->size().x, 12.0);
  // The picture was read through this copy, yet the definition's name is unchanged: the copy stays
  // an inner detail that users of the drawing do not see.
  EXPECT_EQ(treeOf(copyFolder()), (std::set<std::string>{"site$0$.png"}));
  ASSERT_EQ(definition->unload(), Kv::eOk);
  EXPECT_EQ(treeOf(copyFolder()), std::set<std::string>{}) << "the definition's copy goes with its image";
}

}  // namespace
