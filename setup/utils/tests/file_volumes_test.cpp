/*
 * Lists volumes from a made-up mount table and asks which volume holds a path. The listing tests
 * read the fixture's table, disks and labels, so they do not depend on the machine's mounts,
 * though free space comes from real folders. GetVolumeNameOfPath gets no such sources and is
 * checked against the real file system instead. Log lines are compared too, since an ignored
 * volume shows up nowhere else.
 */
#include "utils/file_volumes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_capture.h"
#include "testkit/temp_dir.h"
#include "testkit/volume_sources.h"

namespace {

namespace FileUtils = Norvane::KWZUtils::FileUtils;
namespace W = Norvane::Win;
namespace fs = std::filesystem;

constexpr char kContext[] = "ctx";

std::string Line(const char* function, const std::string& parts) {
  return std::string("[ Norvane::KWZUtils::FileUtils::") + function + " ]  ctx " + parts;
}

// A machine's mount table, block devices and labels, with mount points that
// exist (below the fixture's folder) so their free space can be asked.
class Volumes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag marks a removable disk, so mounts of sda count as fixed and mounts of sdb are
    // ignored. The label's name carries its blank as \x20, which the listing must turn back into
    // "Data Disk".
    folder_.AddDisk("sda", false, "8:0");
    folder_.AddDisk("sdb", true, "8:16");
    folder_.AddLabel("Data\\x20Disk", "sda");
    fs::create_directories(Point("data disk"));
    fs::create_directories(Point("scratch"));
  }

  std::string Point(const std::string& name) const { return (dir_.path() / "mnt" / name).string(); }

  static std::string Escaped(std::string text) {
    // A mount table writes a blank as \040, since blanks separate its fields: "data disk" becomes
    // "data\040disk". The search can resume at the same position because the replacement holds no
    // blank.
    for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at)) text.replace(at, 1, "\\040");
    return text;
  }

  void Mounts(const std::string& lines) { folder_.WriteMountTable(lines); }

  std::string MountLine(int id, const std::string& device, const std::string& point, const std::string& type,
                        const std::string& source) const {
    // The fields are mount id, parent id, device number, root, mount point and options, then
    // optional fields that end at the lone "-", followed by type, source and further options.
    return std::to_string(id) + " 1 " + device + " / " + Escaped(point) + " rw shared:1 - " + type + " " + source +
           " rw\n";
  }

  // The order of these members matters: folder_ is built from the path of dir_, and sources_
  // refers into folder_.
  testkit::TempDir dir_;
  testkit::VolumeSourcesFolder folder_{dir_.path()};
  const W::VolumeSources& sources_ = folder_.sources();
  LogCapture log_;
};

TEST_F(Volumes, OnlyFixedVolumesAreListedWithTheirLabelDeviceAndFreeSpace) {
  // This 261-character mount point shares device and type with the scratch row, so the mount point
  // alone is what gets the row ignored. No folder is made for it.
  const std::string long_point = "/" + std::string(260, 'x');
  Mounts(MountLine(20, "8:0", Point("data disk"), "ext4", "/dev/sda") +
         MountLine(21, "8:16", "/media/stick", "vfat", "/dev/sdb") +
         MountLine(22, "0:40", "/mnt/share", "nfs4", "server:/export") +
         MountLine(23, "8:1", Point("scratch"), "xfs", "/dev/sda1") +
         MountLine(24, "8:1", long_point, "xfs", "/dev/sda1") + MountLine(25, "0:5", "/proc", "proc", "proc"));
  const Json::Value volumes = FileUtils::GetListOfVolumes(sources_, kContext);
  ASSERT_TRUE(volumes.isArray());
  // A fatal check, because the lines below index both entries.
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0]["path"].asString(), Point("data disk"));
  EXPECT_EQ(volumes[0]["label"].asString(), "Data Disk");
  EXPECT_EQ(volumes[0]["identifier"].asString(), "/dev/sda");
  EXPECT_TRUE(volumes[0]["freeMemory"].isUInt64());
  EXPECT_GT(volumes[0]["freeMemory"].asUInt64(), 0u);
  EXPECT_EQ(volumes[1]["path"].asString(), Point("scratch"));
  EXPECT_EQ(volumes[1]["label"].asString(), Point("scratch")) << "no label: the root stands in";
  // Each row of the table logs one line, taken or ignored, in table order.
  EXPECT_EQ(log_.Take(), (std::vector<LoggedLine>{
                             {1, Line("GetListOfVolumes", "Retrieved volume: " + Point("data disk") + " ")},
                             {1, Line("GetListOfVolumes", "Ignored volume: /media/stick ")},
                             {1, Line("GetListOfVolumes", "Ignored volume: /mnt/share ")},
                             {1, Line("GetListOfVolumes", "Retrieved volume: " + Point("scratch") + " ")},
                             {1, Line("GetListOfVolumes", "Ignored volume: " + long_point + " ")},
                             {1, Line("GetListOfVolumes", "Ignored volume: /proc ")},
                         }));
}

TEST_F(Volumes, NoFixedVolumeOrNoReadableTableGivesNull) {
  Mounts(MountLine(21, "8:16", "/media/stick", "vfat", "/dev/sdb") +
         MountLine(22, "11:0", "/media/cdrom", "iso9660", "/dev/sr0"));
  // With nothing to list the answer is a JSON null, not an empty array, so callers must test for
  // null before they iterate.
  EXPECT_TRUE(FileUtils::GetListOfVolumes(sources_, kContext).isNull());
  EXPECT_EQ(log_.Take().size(), 2u);

  // A mount hidden by a later one on the same point is not listed twice.
  Mounts(MountLine(20, "8:0", Point("scratch"), "ext4", "/dev/sda") +
         MountLine(21, "8:16", Point("scratch"), "vfat", "/dev/sdb"));
  // The later mount decides for the shared point. It is on the removable disk, so the fixed one
  // beneath it is not listed either.
  EXPECT_TRUE(FileUtils::GetListOfVolumes(sources_, kContext).isNull());
  log_.Take();

  // The row lacks the "-" separator. One unreadable row makes the whole listing null and is logged
  // at level 3 with its line number.
  Mounts("20 1 8:0 / /x rw ext4\n");
  EXPECT_TRUE(FileUtils::GetListOfVolumes(sources_, kContext).isNull());
  const std::vector<LoggedLine> lines = log_.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_NE(lines[0].text.find("line 1 of the mount table cannot be read"), std::string::npos) << lines[0].text;
}

TEST_F(Volumes, ThePathsVolumeIsItsWindowsRootOrTheMountThatHoldsIt) {
  const fs::path file = dir_.WriteFile("file.txt", "x");
  std::wstring volume = L"untouched";
  ASSERT_EQ(FileUtils::GetVolumeNameOfPath(file.wstring(), volume, kContext), 0);
  const fs::path point(volume);
  struct stat of_file, of_point;
  ASSERT_EQ(::stat(file.c_str(), &of_file), 0);
  ASSERT_EQ(::stat(point.c_str(), &of_point), 0);
  // Equal device numbers show that file and mount point lie on the same file system, without
  // knowing how the test machine is mounted.
  EXPECT_EQ(of_file.st_dev, of_point.st_dev) << point;
  // rfind with start 0 is a prefix test. The file's path is made canonical first because the
  // temporary folder may be reached through a link.
  EXPECT_EQ(fs::canonical(file).string().rfind(point.string(), 0), 0u) << point << " holds " << file;

  std::wstring root;
  EXPECT_EQ(FileUtils::GetVolumeNameOfPath(fs::path("/"), root, kContext), 0);
  EXPECT_EQ(root, L"/");
  EXPECT_TRUE(log_.Take().empty());

  // 5000 letters are more than Linux accepts in a path, so the lookup fails with another error
  // than for a missing file. Both must give 450 and leave the caller's volume alone.
  const struct {
    const char* name;
    fs::path path;
  } missing[] = {
      {"missing", dir_.path() / "none.txt"},
      {"longer than any path may be", dir_.path() / std::string(5000, 'a')},
  };
  for (const auto& row : missing) {
    volume = L"untouched";
    EXPECT_EQ(FileUtils::GetVolumeNameOfPath(row.path.wstring(), volume, kContext), 450) << row.name;
    EXPECT_EQ(volume, L"untouched") << row.name;
    const std::vector<LoggedLine> lines = log_.Take();
    ASSERT_FALSE(lines.empty()) << row.name;
    // The last line is compared because other lines may come before it.
    EXPECT_EQ(lines.back(), (LoggedLine{3, Line("GetVolumeNameOfPath", "File path : " + row.path.string() +
                                                                          " doesn't exist. ")}))
        << row.name;
  }
}

TEST_F(Volumes, AnExistingWindowsPathAnswersItsRootName) {
  // Relative names that happen to exist here stand for Windows paths.
  const fs::path cwd = fs::current_path();
  // A backslash is an ordinary character in a Linux file name, so each row becomes one file in
  // this folder. The current folder belongs to the whole process, so it is put back at the end,
  // and the loop uses non-fatal checks so that this step is reached.
  fs::current_path(dir_.path());
  const struct {
    const char* name;
    std::wstring volume;
  } rows[] = {
      {"C:\\data\\file.txt", L"C:"},
      {"d:file.txt", L"d:"},
      {"\\\\server\\share\\setup.exe", L"\\\\server"},
  };
  for (const auto& row : rows) {
    dir_.WriteFile(row.name, "x");
    std::wstring volume;
    EXPECT_EQ(FileUtils::GetVolumeNameOfPath(fs::path(row.name).wstring(), volume, kContext), 0) << row.name;
    EXPECT_EQ(volume, row.volume) << row.name;
  }
  fs::current_path(cwd);
}

}  // namespace
