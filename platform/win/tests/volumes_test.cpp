/*
 * Tests reading the kernel's mount table, finding the mount that holds a path, and telling a
 * volume's drive type, label and free space. Most tests parse the fixed table below through Table
 * and look paths up with MountOfPath; one reads the table of the running system. The Devices
 * fixture adds a made-up set of disks and labels whose device numbers match that table, so the
 * answers do not depend on the machine.
 */
#include "win/volumes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "testkit/volume_sources.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

// Lines as the kernel writes them: optional fields before "-", spaces in paths as \040.
constexpr char kMountTable[] =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "24 22 8:17 / /media/usb\\040stick rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "25 22 0:44 / /mnt/share rw - nfs4 server:/export rw\n"
    "26 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "27 22 0:30 / /run rw - tmpfs tmpfs rw\n"
    "28 22 8:3 / /home rw - ext4 /dev/sda3 rw\n"
    "\n"
    "29 28 8:4 / /home rw - xfs /dev/sda4 rw\n"
    "30 22 0:50 / /var/lib/docker/overlay rw - overlay overlay rw\n";

// EXPECT is used because ASSERT needs a function returning void. A failed parse is recorded as a
// failure, and the caller gets whatever entries there are.
std::vector<W::MountEntry> Table() {
  std::vector<W::MountEntry> entries;
  std::string reason;
  EXPECT_EQ(W::ParseMountTable(kMountTable, entries, reason), W::MountTableRead::kRead) << reason;
  return entries;
}

TEST(MountTable, ReadsEveryLineWithItsEscapesDecoded) {
  const std::vector<W::MountEntry> entries = Table();
  // The table has ten lines, one of them blank, and the blank one gives no entry.
  ASSERT_EQ(entries.size(), 9u);
  // \040 is octal for a blank. This line carries two optional fields and the nfs4 line none, so
  // the file system type has to be located from the "-" and not by a fixed column.
  EXPECT_EQ(entries[2].mount_point, "/media/usb stick");
  EXPECT_EQ(entries[2].source, "/dev/sdb1");
  EXPECT_EQ(entries[2].fs_type, "vfat");
  EXPECT_EQ(entries[2].major, 8u);
  EXPECT_EQ(entries[2].minor, 17u);
  EXPECT_EQ(entries[3].source, "server:/export");
}

TEST(MountTable, TheLongestMountPointThatHoldsThePathWins) {
  const std::vector<W::MountEntry> entries = Table();
  // "/media/usb sticker" shares leading characters with a mount point but not a whole path
  // component, so it falls back to "/". The path with ".." is resolved first and becomes
  // /media/cdrom/x.
  const struct {
    const char* path;
    const char* source;
  } rows[] = {
      {"/", "/dev/sda2"},
      {"/etc/passwd", "/dev/sda2"},
      {"/media/usb stick/setup.exe", "/dev/sdb1"},
      {"/media/usb sticker/setup.exe", "/dev/sda2"},  // a longer name is no child
      {"/media/usb stick/../cdrom/x", "/dev/sr0"},
      {"/home/user/file", "/dev/sda4"},  // mounted over: the later mount hides the earlier
      {"/mnt/share/a/b", "server:/export"},
  };
  for (const auto& row : rows) {
    const W::MountEntry* mount = W::MountOfPath(entries, row.path);
    ASSERT_NE(mount, nullptr) << row.path;
    EXPECT_EQ(mount->source, row.source) << row.path;
  }
  // An empty table has not even a root mount to fall back to.
  EXPECT_EQ(W::MountOfPath({}, "/x"), nullptr);
}

TEST(MountTable, ADamagedOrOversizedTableIsRefusedWhole) {
  // Blank lines hold nothing malformed, so this refusal must come from the amount of input.
  const std::string too_many(65537, '\n');
  // The readable row has two octal digits where an escape needs three, so the backslash stays as
  // text. It also lacks the final line feed, which is accepted.
  const struct {
    const char* name;
    std::string text;
    W::MountTableRead result;
  } rows[] = {
      {"no separator", "22 1 8:2 / / rw ext4 /dev/sda2 rw\n", W::MountTableRead::kRefused},
      {"nothing after the separator", "22 1 8:2 / / rw - ext4\n", W::MountTableRead::kRefused},
      {"device numbers that are no numbers", "22 1 8:x / / rw - ext4 /dev/sda2 rw\n", W::MountTableRead::kRefused},
      {"a relative mount point", "22 1 8:2 / mnt rw - ext4 /dev/sda2 rw\n", W::MountTableRead::kRefused},
      {"a line of 70000 bytes", "22 1 8:2 / /" + std::string(70000, 'a') + " rw - ext4 /dev/sda2 rw\n",
       W::MountTableRead::kRefused},
      {"more lines than any machine has", too_many, W::MountTableRead::kRefused},
      {"an escape cut short stays as it is", "22 1 8:2 / /a\\04 rw - ext4 /dev/sda2 rw", W::MountTableRead::kRead},
  };
  for (const auto& row : rows) {
    // Starts with one blank entry. After a refusal it must still be there; after a successful read
    // the size is again 1 but the mount point is the parsed one, so the old content is replaced
    // and not added to.
    std::vector<W::MountEntry> entries(1);
    std::string reason;
    EXPECT_EQ(W::ParseMountTable(row.text, entries, reason), row.result) << row.name;
    if (row.result != W::MountTableRead::kRead) {
      EXPECT_EQ(entries.size(), 1u) << row.name << ": the entries must stay as they were";
      EXPECT_FALSE(reason.empty()) << row.name;
    } else {
      ASSERT_EQ(entries.size(), 1u) << row.name;
      EXPECT_EQ(entries[0].mount_point, "/a\\04") << row.name;
    }
  }
}

TEST(MountTable, ReadsTheSystemsTableAndRefusesAMissingOne) {
  std::vector<W::MountEntry> entries;
  std::string reason;
  ASSERT_EQ(W::ReadMountTable("/proc/self/mountinfo", entries, reason), W::MountTableRead::kRead) << reason;
  ASSERT_NE(W::MountOfPath(entries, "/"), nullptr);
  const testkit::TempDir dir;
  // A file that cannot be opened gives kFailed, whereas one that was found but is not acceptable
  // gives kRefused.
  EXPECT_EQ(W::ReadMountTable(dir.path() / "none", entries, reason), W::MountTableRead::kFailed);
  EXPECT_NE(reason.find("cannot open"), std::string::npos) << reason;
  // One byte more than 8 MiB.
  const std::string big(8 * 1024 * 1024 + 1, '\n');
  EXPECT_EQ(W::ReadMountTable(dir.WriteFile("big", big), entries, reason), W::MountTableRead::kRefused);
}

// Provides made-up disks and labels. sda is a fixed disk and sdb a removable one, and their
// partitions carry the numbers 8:2, 8:3 and 8:17 from the mount table. 8:4 is left out on purpose
// for the /home row.
class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.AddDisk("sda", false, "", {{"8:2", "sda2"}, {"8:3", "sda3"}});
    folder_.AddDisk("sdb", true, "", {{"8:17", "sdb1"}});
    // The label name is stored with its blank escaped as \x20, and VolumeLabel must give it back
    // decoded.
    folder_.AddLabel("System\\x20Disk", "sda2");
    folder_.AddLabel("STICK", "sdb1");
  }

  // Members are initialized in this order, and it matters: folder_ is built from the path of dir_,
  // and sources_ refers into folder_.
  testkit::TempDir dir_;
  testkit::VolumeSourcesFolder folder_{dir_.path()};
  const W::VolumeSources& sources_ = folder_.sources();
};

TEST_F(Devices, DriveTypesComeFromTheFileSystemAndTheDisksRemovableMark) {
  const std::vector<W::MountEntry> entries = Table();
  // nfs4, iso9660 and tmpfs decide the type by themselves, and proc and overlay give kUnknown. For
  // the ext4, vfat and xfs rows the disk's removable mark decides. A volume without a label gives
  // an empty string.
  const struct {
    const char* path;
    W::DriveType type;
    const char* label;
  } rows[] = {
      {"/", W::DriveType::kFixed, "System Disk"},
      {"/media/usb stick", W::DriveType::kRemovable, "STICK"},
      {"/mnt/share", W::DriveType::kRemote, ""},
      {"/media/cdrom", W::DriveType::kCdRom, ""},
      {"/run", W::DriveType::kRamDisk, ""},
      {"/proc", W::DriveType::kUnknown, ""},
      {"/var/lib/docker/overlay", W::DriveType::kUnknown, ""},
      {"/home", W::DriveType::kFixed, ""},  // 8:4 has no folder: nothing says removable
  };
  for (const auto& row : rows) {
    const W::MountEntry* mount = W::MountOfPath(entries, row.path);
    ASSERT_NE(mount, nullptr) << row.path;
    EXPECT_EQ(W::DriveTypeOf(*mount, sources_), row.type) << row.path;
    EXPECT_EQ(W::VolumeLabel(*mount, sources_), row.label) << row.path;
  }
}

TEST_F(Devices, FreeBytesAreAskedOfTheFileSystem) {
  // The number of free bytes changes from run to run, so only its presence is checked.
  EXPECT_TRUE(W::FreeBytesForCaller(dir_.path()).has_value());
  EXPECT_FALSE(W::FreeBytesForCaller(dir_.path() / "none").has_value());
}

}  // namespace
