/*
 * Tests zip extraction end to end: they write an archive with the minizip writer, in some cases
 * damage its bytes, extract it, and compare the resulting folder tree, contents, modes and log
 * lines. ZipExtraction holds the temporary folder, the destination path and a handler;
 * ZipDamagedArchive adds checks for archives that fail after their first entry. The patching
 * helpers search a finished archive for data or signatures, so they have to run after the writer
 * has closed it. Tests that read log lines through LogCapture use LSV::UnzipHandler, since the
 * plain UnzipHandler logs to the bootstrap log instead. The recurring expectation is that a
 * refused, stopped or broken archive leaves the destination as it was before.
 */
#include "update/unzip_handler.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../../logging/tests/test_logger.h"
#include "../../utils/tests/log_capture.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/utf8.h"
#include "win/win_error.h"

// gtest finds PrintTo through the namespace of its argument, so it stands outside the unnamed
// namespace below. With it, a failed comparison of log lines shows their level and text instead of
// raw bytes.
void PrintTo(const LoggedLine& line, std::ostream* out) { *out << line.level << " \"" << line.text << '"'; }

namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;

// Takes paths that the tests build themselves, which must be valid UTF-8. Entry names with broken
// bytes go to the zip writer as they are and do not pass through here.
std::wstring Wide(const fs::path& path) { return Norvane::Text::Utf8ToWide(path.native()).value(); }

std::string Narrow(const wchar_t* text) { return Norvane::Text::WideToUtf8(text).value(); }

constexpr std::uint32_t DosDate(int year, int month, int day, int hour, int minute, int second) {
  // Packs the date in the high 16 bits and the time in the low 16. 2021-03-04 05:06:08 gives
  // 41<<25 | 3<<21 | 4<<16 | 5<<11 | 6<<5 | 4, which is 0x526428C4. Seconds are stored halved, so
  // an odd second would come back one lower; the tests use even ones. Years count from 1980 and
  // cannot be earlier.
  return static_cast<std::uint32_t>((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 |
                                    second / 2);
}

constexpr std::uint32_t kEntryDate = DosDate(2021, 3, 4, 5, 6, 8);
// The high byte names the system that made the entry, 3 for Unix and 0 for the DOS and Windows
// family. The low byte is the zip version, 20 meaning 2.0.
constexpr std::uint16_t kMadeOnUnix = 3 << 8 | 20;
constexpr std::uint16_t kMadeOnWindows = 0 << 8 | 20;
constexpr std::uint32_t kWindowsReadOnly = 0x01;
constexpr std::uint32_t kWindowsFolder = 0x10;
constexpr std::uint32_t kWindowsArchive = 0x20;

// Unix modes, file type bits included, sit in the upper half of the external attributes and the
// Windows bits in the lower, so both can be joined with |. A regular file of mode 0644 is 0x81A4
// and becomes 0x81A40000.
constexpr std::uint32_t Unix(mode_t mode) { return static_cast<std::uint32_t>(mode) << 16; }

// The member order matters, because the tests fill this aggregate by position and leave off the
// tail they do not care about. A bare {name, data} is a deflated regular file of mode 0644 made on
// Unix.
struct ZipEntry {
  std::string name;
  std::string data;
  std::uint32_t externalAttributes = Unix(S_IFREG | 0644);
  std::uint16_t madeBy = kMadeOnUnix;
  int method = Z_DEFLATED;
  std::uint32_t dosDate = kEntryDate;
};

ZipEntry Folder(std::string name, std::uint32_t attributes = Unix(S_IFDIR | 0755) | kWindowsFolder) {
  // Leaves madeBy at its default, so a folder given Windows attributes alone still says it was
  // made on Unix, with a mode of zero in the upper half. The name has to end in a slash to be a
  // folder entry.
  return {std::move(name), "", attributes};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the caller reads or extracts it.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the entries with the zip writer, names and attributes exactly as
// given. The writer takes names as C strings, so a NUL in a name is written as
// 0x01 and put back in the finished file.
fs::path WriteZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) throw std::runtime_error("cannot create " + path.string());
  std::vector<std::string> withNul;
  for (const auto& entry : entries) {
    zip_fileinfo info{};
    info.dosDate = entry.dosDate;
    info.external_fa = entry.externalAttributes;
    // Bit 11 of an entry's general purpose flags declares its name to be UTF-8. It is set for
    // every entry written here, including the names that are deliberately not valid UTF-8.
    constexpr unsigned long kUtf8Names = 1 << 11;
    std::string written = entry.name;
    std::replace(written.begin(), written.end(), '\0', '\x01');
    if (written != entry.name) withNul.push_back(entry.name);
    // The negative window size makes zlib emit a raw deflate stream without its own header, which
    // is what a zip entry holds. With method 0 the data is copied unchanged, which lets tests find
    // and damage it in the finished file.
    if (zipOpenNewFileInZip4_64(zip, written.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, entry.method,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                entry.madeBy, kUtf8Names, 0) != ZIP_OK ||
        zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK) {
      throw std::runtime_error("cannot add " + entry.name);
    }
  }
  // Closing writes the central directory, which holds a second copy of each name. Restoring the
  // NULs has to wait for it, or that copy would keep the 0x01.
  if (zipClose(zip, nullptr) != ZIP_OK) throw std::runtime_error("cannot close " + path.string());
  if (!withNul.empty()) {
    std::string content = ReadFile(path);
    for (const auto& name : withNul) {
      std::string written = name;
      std::replace(written.begin(), written.end(), '\0', '\x01');
      // Replaces each occurrence, so the local header and the central directory end up with the
      // same name. The replacement has equal length and shifts no offset. Entry data must not
      // contain the substituted name, as it would be changed too and no longer match its checksum.
      for (std::size_t at = content.find(written); at != std::string::npos; at = content.find(written, at + 1)) {
        content.replace(at, name.size(), name);
      }
    }
    WriteBytes(path, content);
  }
  return path;
}

// Overwrites bytes of the file at `offset`.
void Patch(const fs::path& path, std::size_t offset, std::string_view bytes) {
  std::string content = ReadFile(path);
  // The range check keeps the file's length, and with it the offsets stored in the archive,
  // unchanged. A fatal assertion leaves only this helper, so the calling test carries on with an
  // unpatched archive and the failure already recorded.
  ASSERT_LE(offset + bytes.size(), content.size());
  content.replace(offset, bytes.size(), bytes);
  WriteBytes(path, content);
}

std::size_t Find(const fs::path& path, std::string_view bytes, std::size_t from = 0) {
  const std::size_t at = ReadFile(path).find(bytes, from);
  // Throwing keeps a test from patching at a bogus offset; gtest reports the exception as a
  // failure of the running test.
  if (at == std::string::npos) throw std::runtime_error("no such bytes in " + path.string());
  return at;
}

std::string LittleEndian(std::uint64_t value, int bytes) {
  std::string out;
  // Emits the lowest byte first: the value 45 in two bytes becomes 2D 00. Bits above the requested
  // width are dropped.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Makes the entry at `index` claim `size` uncompressed bytes, in its local
// header and in the central directory.
void DeclareSize(const fs::path& archive, int index, std::uint32_t size) {
  // Walks from signature to signature, starting one byte past the last hit so that it is not found
  // again. Index 1 therefore lands on the second header of each kind. Entry data that happened to
  // contain a signature would throw the count off.
  std::size_t local = Find(archive, "PK\x03\x04");
  std::size_t central = Find(archive, "PK\x01\x02");
  for (int i = 0; i < index; ++i) {
    local = Find(archive, "PK\x03\x04", local + 1);
    central = Find(archive, "PK\x01\x02", central + 1);
  }
  // The uncompressed size lies 22 bytes into a local header and 24 bytes into a central one, which
  // has an extra two-byte field before it. Both copies get the same value, so the headers agree
  // with each other and only the data contradicts them. The compressed size stays true.
  Patch(archive, local + 22, LittleEndian(size, 4));
  Patch(archive, central + 24, LittleEndian(size, 4));
}

// Bytes no compressor shrinks, from a fixed seed.
std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  // The xorshift steps below would stay at zero for ever from a zero state, so the seed must not
  // be zero. The state restarts in each call, which makes a shorter result a prefix of a longer
  // one and gives the same bytes on every run.
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

// Makes every write(2) of exactly `size` bytes by the calling thread return 0,
// as a device that takes nothing would. A filter cannot be removed, so it
// holds for the rest of the process: `size` must be one no other write uses.
bool MakeWritesOfSizeTakeNothing(std::uint32_t size) {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  // Jump offsets count the instructions to skip. A foreign architecture is allowed at once, since
  // its call numbers mean something else. A call other than write skips three instructions to the
  // final allow; a write whose third argument, the byte count, differs from `size` skips one. What
  // remains gets SECCOMP_RET_ERRNO with error 0: the kernel does not run the call and the caller
  // sees a return value of 0. Adding or removing an instruction means recounting these offsets.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, size, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // Without extra privileges the kernel accepts a filter only from a thread that has given up
  // gaining new ones, so prctl has to come first. The zero flags leave other threads of the
  // process unfiltered.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Every name in the folder, below it included, relative to it.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  // The iterator does not descend into symbolic links: a link shows up as one name and what lies
  // behind it stays out of the list.
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    names.push_back(item.path().lexically_relative(folder).string());
  }
  // Directory iteration has no defined order, so sorting is what makes the result comparable. The
  // order is by bytes, and expected lists have to be written that way: "docs" comes before
  // "données".
  std::sort(names.begin(), names.end());
  return names;
}

// The two strings are copies, so a recorded call can still be compared after the extraction has
// ended.
struct ProgressCall {
  int state;
  int bytes;
  std::string entryName;
  std::string targetPath;
  bool isFolder;
  bool operator==(const ProgressCall&) const = default;
};

// Records every callback call and answers as the test tells it.
struct ProgressRecorder {
  std::vector<ProgressCall> calls;
  // The default answer 0 lets the extraction go on. The function gets a reference into `calls`, so
  // it must not add to that vector itself.
  std::function<std::int32_t(const ProgressCall&)> answer = [](const ProgressCall&) { return 0; };

  static std::int32_t Callback(UnzipProgress* progress) {
    auto* self = static_cast<ProgressRecorder*>(progress->userData);
    self->calls.push_back({progress->state, progress->bytes, Narrow(progress->entryName), Narrow(progress->targetPath),
                           progress->isFolder});
    return self->answer(self->calls.back());
  }
  // Hands over a plain pointer to this recorder. It has to stay alive and at the same address for
  // as long as the handler may call back.
  void Attach(UnzipHandler& handler) { handler.setCallback(&Callback, this); }
};

class ZipExtraction : public ::testing::Test {
 protected:
  // Writes to the same path each time, so a second call in one test replaces the archive of the
  // first.
  fs::path Zip(const std::vector<ZipEntry>& entries) { return WriteZip(dir_.path() / "archive.zip", entries); }
  // The value -1 means that each entry keeps its own attributes; any other value is applied to all
  // of them, as the override test shows.
  bool Unzip(const fs::path& archive, std::int32_t attributes = -1) {
    return handler_.unzip(Wide(archive), Wide(out_), attributes);
  }

  testkit::TempDir dir_;
  // Built from dir_, which must therefore be declared first. The folder is not created here: some
  // tests check that extraction makes it, or removes it again after a failure.
  fs::path out_ = dir_.path() / "out";
  UnzipHandler handler_;
};

// --- Extraction ----------------------------------------------------------------

TEST_F(ZipExtraction, WritesEveryEntryWithItsFoldersAndReplacesExistingFiles) {
  fs::create_directories(out_ / "docs");
  // The old text is longer than the new one, so a handler that wrote over it without cutting the
  // file would leave a visible tail.
  WriteBytes(out_ / "docs" / "readme.txt", "old content that is longer than the new");
  // Data that does not compress and is larger than one 262,144-byte chunk, so the entry passes
  // through the read and write loop more than once.
  const std::string big = Noise(700'000);
  const auto archive = Zip({{"docs/readme.txt", "new"},
                            {"docs/deep/er/big.bin", big},
                            {"stored.txt", "kept as is", Unix(S_IFREG | 0644), kMadeOnUnix, 0},
                            {"données/ñ.txt", "utf-8 names"},
                            {"empty.txt", ""},
                            Folder("only/folder/")});

  ASSERT_TRUE(Unzip(archive));

  EXPECT_EQ(ReadFile(out_ / "docs" / "readme.txt"), "new");
  EXPECT_EQ(ReadFile(out_ / "docs" / "deep" / "er" / "big.bin"), big);
  EXPECT_EQ(ReadFile(out_ / "stored.txt"), "kept as is");
  EXPECT_EQ(ReadFile(out_ / "données" / "ñ.txt"), "utf-8 names");
  EXPECT_TRUE(fs::is_regular_file(out_ / "empty.txt"));
  EXPECT_EQ(fs::file_size(out_ / "empty.txt"), 0u);
  EXPECT_TRUE(fs::is_directory(out_ / "only" / "folder"));
  EXPECT_EQ(Listing(out_),
            (std::vector<std::string>{"docs", "docs/deep", "docs/deep/er", "docs/deep/er/big.bin", "docs/readme.txt",
                                      "données", "données/ñ.txt", "empty.txt", "only", "only/folder", "stored.txt"}))
      << "no staging file may stay behind";
}

TEST_F(ZipExtraction, OneObjectExtractsSeveralArchivesInTurn) {
  const auto first = WriteZip(dir_.path() / "first.zip", {{"a.txt", "first"}});
  const auto second = WriteZip(dir_.path() / "second.zip", {{"b.txt", "second"}});
  ASSERT_TRUE(Unzip(first));
  ASSERT_TRUE(Unzip(second));
  EXPECT_EQ(ReadFile(out_ / "a.txt"), "first");
  EXPECT_EQ(ReadFile(out_ / "b.txt"), "second");
  // Closing reports false when nothing is open, which is how the test sees that unzip has closed
  // the archive itself.
  EXPECT_FALSE(handler_.close()) << "unzip leaves the object closed";
}

TEST_F(ZipExtraction, StepwiseUseReadsEntriesAndExtractsToTheDefaultDestination) {
  // With no destination given, the files go to a folder next to the archive that is named after it
  // without the extension: pkg.zip extracts to pkg.
  const auto archive = WriteZip(dir_.path() / "pkg.zip", {{"sub/one.txt", "1"}, {"two.txt", "22"}});
  ASSERT_TRUE(handler_.open(Wide(archive)));
  EXPECT_EQ(handler_.getFileCount(), 2u);
  ASSERT_TRUE(handler_.goToFirstFile());

  UnzipEntryInfo info;
  // Fills the record with junk first, so a field the handler forgets to set does not pass as a
  // lucky zero. The empty comment and the false isFolder below depend on this.
  std::memset(&info, 0x5A, sizeof info);
  ASSERT_TRUE(handler_.getCurrentFileInfo(&info));
  // The record shows names with backslashes although the archive stores a forward slash.
  EXPECT_STREQ(info.name, "sub\\one.txt");
  EXPECT_STREQ(info.comment, "");
  EXPECT_EQ(info.uncompressedSize, 1u);
  EXPECT_EQ(info.dosDate, kEntryDate);
  EXPECT_EQ(info.externalAttributes, Unix(S_IFREG | 0644));
  EXPECT_EQ(info.version, kMadeOnUnix);
  EXPECT_FALSE(info.isFolder);

  // Takes one entry per round, the first with the object's buffer and the second without it. The
  // step to the next entry happens only after the first round, which leaves the check below to run
  // off the end from the last entry.
  for (bool objectBuffer : {true, false}) {
    ASSERT_TRUE(handler_.unzipFile(nullptr, -1, objectBuffer));
    if (objectBuffer) {
      ASSERT_TRUE(handler_.goToNextFile());
    }
  }
  EXPECT_FALSE(handler_.goToNextFile()) << "the end of the archive";
  EXPECT_TRUE(handler_.close());
  EXPECT_EQ(ReadFile(dir_.path() / "pkg" / "sub" / "one.txt"), "1");
  EXPECT_EQ(ReadFile(dir_.path() / "pkg" / "two.txt"), "22");

  // After close, queries and extraction have to fail softly, returning false or a count of zero,
  // instead of touching the closed archive.
  EXPECT_FALSE(handler_.getCurrentFileInfo(&info)) << "nothing open";
  EXPECT_EQ(handler_.getFileCount(), 0u);
  EXPECT_FALSE(handler_.unzipFile(nullptr, -1, false));
}

TEST_F(ZipExtraction, LongNamesAreCutOnlyInTheEntryRecord) {
  // Together with the separator the name has 301 characters, while each part stays short enough
  // for a file system that allows 255 bytes per name.
  const std::string folder(200, 'f');
  const std::string file(100, 'n');
  const auto archive = Zip({{folder + "/" + file, "long"}});
  ASSERT_TRUE(handler_.open(Wide(archive)));
  ASSERT_TRUE(handler_.goToFirstFile());
  UnzipEntryInfo info;
  ASSERT_TRUE(handler_.getCurrentFileInfo(&info));
  // The cut leaves the 200 characters of the folder, the backslash and 59 of the file name, 260 in
  // all.
  EXPECT_EQ(std::string(info.name), (folder + "\\" + file).substr(0, 260));
  ASSERT_TRUE(handler_.unzipTo(Wide(out_), -1));
  EXPECT_EQ(ReadFile(out_ / folder / file), "long") << "the file keeps its whole name";
}

// --- Progress --------------------------------------------------------------------

TEST_F(ZipExtraction, ReportsStartEachChunkAndFinishOfAFileAndOneCallForAFolder) {
  // 600,000 bytes make two full chunks of 262,144 and a last one of 75,712. The callback gets the
  // size of each chunk, not a running total.
  const std::string data = Noise(600'000);
  const auto archive = Zip({Folder("docs/"), {"docs/big.bin", data}});
  ProgressRecorder recorder;
  recorder.Attach(handler_);

  ASSERT_TRUE(Unzip(archive));

  // The path reported for a folder keeps the trailing slash of its entry name, so it is built with
  // one here.
  const std::string folder = (out_ / "docs/").string();
  const std::string file = (out_ / "docs" / "big.bin").string();
  EXPECT_EQ(recorder.calls, (std::vector<ProgressCall>{{3, 0, "docs/", folder, true},
                                                       {1, 0, "docs/big.bin", file, false},
                                                       {2, 262'144, "docs/big.bin", file, false},
                                                       {2, 262'144, "docs/big.bin", file, false},
                                                       {2, 75'712, "docs/big.bin", file, false},
                                                       {3, 0, "docs/big.bin", file, false}}));
  EXPECT_EQ(ReadFile(file), data);
}

TEST_F(ZipExtraction, CallbackAnswersSkipOrStopTheExtraction) {
  // States are 1 for the start, 2 for a chunk and 3 for the finish. At the start, 2 skips the
  // entry, 1 stops and other values go on; at a chunk, a nonzero answer such as 1 or 7 stops. A
  // stop at a chunk is still followed by the finish call, hence {1, 2, 3}.
  struct Case {
    const char* row;
    int answerInState;
    std::int32_t answer;
    bool result;
    std::vector<std::string> present;  // afterwards, besides the old file
    std::vector<int> states;           // of the calls for "b.txt"
  };
  const Case cases[] = {
      {"skip at the start", 1, 2, true, {"a.txt", "c.txt"}, {1}},
      // A stopped extraction takes back what it wrote before the stop.
      {"stop at the start", 1, 1, false, {}, {1}},
      {"stop at a chunk", 2, 1, false, {}, {1, 2, 3}},
      {"any other answer at a chunk stops", 2, 7, false, {}, {1, 2, 3}},
      {"other answers at the start go on", 1, 7, true, {"a.txt", "b.txt", "c.txt"}, {1, 2, 2, 3}},
      {"answers at the finish are ignored", 3, 1, true, {"a.txt", "b.txt", "c.txt"}, {1, 2, 2, 3}},
  };
  // Two chunks, 262,144 and 37,856 bytes, so a complete run shows state 2 twice and a stop at the
  // first chunk shows it once.
  const std::string data = Noise(300'000);
  const auto archive = Zip({{"a.txt", "a"}, {"b.txt", data}, {"c.txt", "c"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    fs::remove_all(out_);
    fs::create_directories(out_);
    WriteBytes(out_ / "b.txt", "old b");
    UnzipHandler handler;
    ProgressRecorder recorder;
    recorder.answer = [&](const ProgressCall& call) {
      return call.entryName == "b.txt" && call.state == c.answerInState ? c.answer : 0;
    };
    recorder.Attach(handler);

    EXPECT_EQ(handler.unzip(Wide(archive), Wide(out_), -1), c.result);

    std::vector<int> states;
    for (const auto& call : recorder.calls) {
      if (call.entryName == "b.txt") states.push_back(call.state);
    }
    EXPECT_EQ(states, c.states);
    for (const auto& name : c.present) EXPECT_TRUE(fs::exists(out_ / name)) << name;
    EXPECT_EQ(fs::exists(out_ / "a.txt"), c.result);
    EXPECT_EQ(fs::exists(out_ / "c.txt"), c.result);
    const bool replaced = std::find(c.present.begin(), c.present.end(), "b.txt") != c.present.end();
    EXPECT_EQ(ReadFile(out_ / "b.txt"), replaced ? data : "old b") << "a stopped entry keeps the old file";
    // When b.txt was not replaced, the old copy adds one to the count. Skipping it gives a.txt,
    // c.txt and the old b.txt, three names; a stop leaves the old file alone.
    EXPECT_EQ(Listing(out_).size(), c.present.size() + (replaced ? 0 : 1)) << "no staging file stays";
  }
}

// --- Names from the archive ------------------------------------------------------------

TEST_F(ZipExtraction, RefusesEntriesThatLeaveTheDestinationOrAreLinks) {
  // In the expected lines each control byte, and each byte that is not valid UTF-8, appears as one
  // question mark. A name therefore cannot break a line in two or send escape codes to a terminal.
  // The NUL name is built with an explicit length of 7, because a plain C string would end at the
  // NUL.
  struct Case {
    const char* row;
    ZipEntry entry;
    std::string logged;  // the refusal line after the tag
  };
  const std::string refused = "Refused entry name that leaves the destination folder: ";
  const Case cases[] = {
      {"parent", {"../x.txt", "evil"}, refused + "../x.txt "},
      {"parent further in", {"a/../../x.txt", "evil"}, refused + "a/../../x.txt "},
      {"parent with backslashes", {"..\\x.txt", "evil"}, refused + "..\\x.txt "},
      {"parent as a folder", Folder("a/../../up/"), refused + "a/../../up/ "},
      {"absolute", {"/abs.txt", "evil"}, refused + "/abs.txt "},
      {"absolute with a backslash", {"\\abs.txt", "evil"}, refused + "\\abs.txt "},
      {"drive and root", {"C:\\x.txt", "evil"}, refused + "C:\\x.txt "},
      {"drive only", {"C:x.txt", "evil"}, refused + "C:x.txt "},
      {"NUL", {std::string("x\0y.txt", 7), "evil"}, refused + "x?y.txt "},
      {"line feed forging a line",
       {"../x\n[ LSV::UnzipHandler::unzip ] forged", "evil"},
       refused + "../x?[ LSV::UnzipHandler::unzip ] forged "},
      {"carriage return and delete", {"/x\r\x7F", "evil"}, refused + "/x?? "},
      {"not UTF-8", {"caf\xE9.txt", "evil"}, "Refused entry name that is not valid UTF-8: caf?.txt "},
      {"not UTF-8 with a control character",
       {"caf\xE9\x1B[2J.txt", "evil"},
       "Refused entry name that is not valid UTF-8: caf??[2J.txt "},
      {"link", {"link", "../outside", Unix(S_IFLNK | 0777)}, "Refused link entry: link "},
      {"link with an escape", {"link\x1B[2J", "../outside", Unix(S_IFLNK | 0777)}, "Refused link entry: link?[2J "},
  };
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const fs::path root = dir_.path() / "case";
    fs::remove_all(root);
    // The destination lies two levels below the root that is listed afterwards. A name such as
    // ../x.txt would land in root/a, where the listing would reveal it.
    const fs::path out = root / "a" / "out";
    fs::create_directories(out);
    const auto archive = WriteZip(root / "archive.zip", {{"before.txt", "fine"}, c.entry, {"after.txt", "fine"}});
    LSV::UnzipHandler handler;

    EXPECT_FALSE(handler.unzip(Wide(archive), Wide(out), -1));

    EXPECT_EQ(Listing(root), (std::vector<std::string>{"a", "a/out", "archive.zip"}))
        << "nothing of the archive stays, not even the entry before the refused one";
    std::vector<LoggedLine> errors;
    // Take has to hand over only the lines since the last call, because one capture serves all
    // cases and each case expects exactly one error. Lines of other levels are left out of the
    // comparison.
    for (const auto& line : log.Take()) {
      if (line.level == Norvane::kLogError) errors.push_back(line);
    }
    EXPECT_EQ(errors, (std::vector<LoggedLine>{{4, "[ LSV::UnzipHandler::unzipFile ]  " + c.logged}}));
  }
}

TEST_F(ZipExtraction, RefusesLinksBelowTheDestination) {
  // A link below the destination is refused wherever it points, even to a folder that is itself
  // inside. Link targets are relative to the link's own folder, so real/deeper needs two steps up
  // to reach the same outside folder that sub reaches with one.
  struct Case {
    const char* row;
    std::string link;    // below the destination
    std::string linkTo;  // as the link stores it
    ZipEntry entry;
  };
  const Case cases[] = {
      {"parent to outside", "sub", "../outside", {"sub/evil.txt", "evil"}},
      {"parent to inside", "sub", "real", {"sub/evil.txt", "evil"}},
      {"deeper parent to outside", "real/deeper", "../../outside", {"real/deeper/new/evil.txt", "evil"}},
      {"parent to nothing", "sub", "../missing", {"sub/evil.txt", "evil"}},
      {"folder entry inside a linked parent", "sub", "../outside", Folder("sub/new/")},
      {"link in place of a folder entry", "dir", "../outside", Folder("dir/", Unix(S_IFDIR | 0700))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const fs::path root = dir_.path() / "case";
    fs::remove_all(root);
    const fs::path out = root / "out";
    fs::create_directories(out / "real");
    fs::create_directories(root / "outside");
    WriteBytes(root / "outside" / "kept.txt", "outside");
    // Set explicitly so that the umask plays no part. One entry carries mode 0700 for a folder
    // whose place a link has taken; applying it through the link would change these bits.
    fs::permissions(root / "outside", fs::perms(0755));
    fs::create_symlink(c.linkTo, out / c.link);
    const auto archive = WriteZip(root / "archive.zip", {{"before.txt", "fine"}, c.entry, {"after.txt", "fine"}});
    LSV::UnzipHandler handler;
    LogCapture log;

    EXPECT_FALSE(handler.unzip(Wide(archive), Wide(out), -1));

    EXPECT_EQ(Listing(root / "outside"), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(testkit::ModeBits(root / "outside"), 0755u);
    // For the dangling link, following it would have created this folder. Asking for the link
    // status itself also notices a link left under that name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "missing")));
    EXPECT_EQ(fs::read_symlink(out / c.link), c.linkTo);
    std::vector<std::string> inside = {"real", c.link};
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(Listing(out), inside) << "nothing written through the link, and nothing of the archive stays";
    const std::vector<LoggedLine> expected = {
        {4, "[ LSV::UnzipHandler::unzipFile ]  Failed to CreateFilePath:  " + (out / c.entry.name).string() +
                " :  Error 1921 The name of the file cannot be resolved by the system. "}};
    EXPECT_EQ(log.lines(), expected);
  }
}

TEST_F(ZipExtraction, LogLinesShowControlCharactersOfAcceptedNamesAsQuestionMarks) {
  // A folder where the file should go makes opening the target fail, which brings the accepted
  // name into an error line. The line feed is legal in the name on disk and is replaced only in
  // the log.
  fs::create_directories(out_ / "new\nline.txt");
  const auto archive = Zip({{"new\nline.txt", "text"}});
  LSV::UnzipHandler handler;
  LogCapture log;
  EXPECT_FALSE(handler.unzip(Wide(archive), Wide(out_), -1));
  EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{{4, "[ LSV::UnzipHandler::unzipFile ]  Cannot open file :  " +
                                                          (out_ / "new?line.txt").string() +
                                                          "  for writing:  Error 5 Access is denied. "}}));
}

// --- Size limit ------------------------------------------------------------------------

TEST_F(ZipExtraction, RefusesEntriesThatTakeTheArchivePastItsSizeLimit) {
  constexpr std::uint64_t kLimit = 1 << 20;
  // 400 KiB, or 409,600 bytes. Two of them come to 819,200 and fit under the limit of 1,048,576;
  // the third brings the total to 1,228,800 and is the one refused.
  const std::string zeros(400 << 10, '\0');
  struct Case {
    const char* row;
    std::vector<ZipEntry> entries;
    std::vector<std::string> written;  // afterwards; a refused archive leaves not even the destination
    std::string refused;               // the entry named in the error line; none when all fits
  };
  const Case cases[] = {
      {"one entry past the limit",
       {{"small.txt", "fine"}, {"big/zeros.bin", std::string(2 << 20, '\0')}, {"after.txt", "fine"}},
       {},
       "big/zeros.bin"},
      {"the running total past the limit", {{"a.bin", zeros}, {"b.bin", zeros}, {"c/c.bin", zeros}}, {}, "c/c.bin"},
      {"folders do not count", {{"a.bin", zeros}, Folder("f/"), {"b.bin", zeros}}, {"a.bin", "b.bin", "f"}, ""},
      {"exactly the limit", {{"a.bin", std::string(kLimit - 4, '\0')}, {"b.bin", "four"}}, {"a.bin", "b.bin"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    fs::remove_all(out_);
    const auto archive = Zip(c.entries);
    // Shows that the archive itself is far below the limit, so a refusal can only come from
    // counting the bytes after expansion.
    ASSERT_LT(fs::file_size(archive), 64u << 10) << "runs of zeros deflate to little";
    LSV::UnzipHandler handler;
    handler.setSizeLimit(kLimit);
    LogCapture log;

    EXPECT_EQ(handler.unzip(Wide(archive), Wide(out_), -1), c.refused.empty());

    // The destination did not exist before each case, so undoing a refused archive removes that
    // folder as well.
    EXPECT_EQ(fs::exists(out_), c.refused.empty()) << "the destination the extraction made goes with it";
    if (fs::exists(out_)) {
      EXPECT_EQ(Listing(out_), c.written);
    }
    std::vector<LoggedLine> expected;
    if (!c.refused.empty()) {
      expected.push_back({4,
                          "[ LSV::UnzipHandler::unzipFile ]  Refused entry that would take the archive past its "
                          "size limit of 1048576 bytes: " +
                              c.refused + " "});
    }
    EXPECT_EQ(log.lines(), expected);
  }
}

TEST_F(ZipExtraction, SizeLimitCountsEachArchiveOnItsOwn) {
  // Each archive expands to 614,400 bytes. One fits within 1 MiB, two together do not, so a total
  // carried over from the first would refuse the second. The limit itself stays set between the
  // two calls.
  const auto first = WriteZip(dir_.path() / "first.zip", {{"a.bin", std::string(600 << 10, '\0')}});
  const auto second = WriteZip(dir_.path() / "second.zip", {{"b.bin", std::string(600 << 10, '\0')}});
  handler_.setSizeLimit(1 << 20);
  EXPECT_TRUE(Unzip(first));
  EXPECT_TRUE(Unzip(second));
  EXPECT_EQ(fs::file_size(out_ / "b.bin"), 600u << 10);
}

TEST_F(ZipExtraction, DefaultSizeLimitIsTheHandlersConstant) {
  // Follows the handler's constant, so the test need not change with it. The size fields patched
  // below have 32 bits, however, so the constant plus one has to fit in them.
  constexpr std::uint64_t kLimit = LSV::UnzipHandler::kMaxArchiveBytes;
  static_assert(kLimit >= 403'000'000, "the largest archive the system ships must fit");
  struct Case {
    std::uint64_t declared;
    std::string logged;
  };
  // The first claim breaks the expansion bound as well, yet the size limit is the one reported, so
  // that check comes first. One byte less passes it and reaches the expansion check.
  const Case cases[] = {
      {kLimit + 1, "Refused entry that would take the archive past its size limit of " + std::to_string(kLimit) +
                       " bytes: zeros.bin "},
      // Within the limit, such a claim is still refused for its expansion.
      {kLimit, "Refused entry that expands more than 200 times its compressed size: zeros.bin "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declared);
    fs::remove_all(out_);
    // Declares more than it holds: the limit is checked before a byte is read.
    const auto archive = Zip({{"zeros.bin", std::string(1024, '\0')}});
    DeclareSize(archive, 0, static_cast<std::uint32_t>(c.declared));
    LSV::UnzipHandler handler;
    LogCapture log;
    EXPECT_FALSE(handler.unzip(Wide(archive), Wide(out_), -1));
    EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{{4, "[ LSV::UnzipHandler::unzipFile ]  " + c.logged}}));
    EXPECT_FALSE(fs::exists(out_));
  }
}

// --- Expansion and free space ------------------------------------------------------------

// An archive whose entries hold `bytesEach` zero bytes each, written a chunk
// at a time so the test never holds them in memory.
fs::path WriteZeroEntries(const fs::path& path, int entries, std::uint64_t bytesEach) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) throw std::runtime_error("cannot create " + path.string());
  const std::string chunk(1 << 20, '\0');
  for (int entry = 0; entry < entries; ++entry) {
    zip_fileinfo info{};
    info.dosDate = kEntryDate;
    info.external_fa = Unix(S_IFREG | 0644);
    const std::string name = "zeros" + std::to_string(entry) + ".bin";
    // The final argument asks for the 64-bit form of the entry, which leaves room for sizes beyond
    // 32 bits. They are not known yet when the header is written, as the data follows in chunks.
    if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_BEST_SPEED, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                kMadeOnUnix, 0, 1) != ZIP_OK) {
      throw std::runtime_error("cannot add " + name);
    }
    // Writes full 1 MiB chunks and then whatever is left, so a size that is no multiple of a chunk
    // comes out exact and zero bytes writes nothing.
    for (std::uint64_t left = bytesEach; left > 0;) {
      const auto size = static_cast<unsigned>(std::min<std::uint64_t>(left, chunk.size()));
      if (zipWriteInFileInZip(zip, chunk.data(), size) != ZIP_OK) throw std::runtime_error("cannot write " + name);
      left -= size;
    }
    if (zipCloseFileInZip(zip) != ZIP_OK) throw std::runtime_error("cannot close " + name);
  }
  if (zipClose(zip, nullptr) != ZIP_OK) throw std::runtime_error("cannot close " + path.string());
  return path;
}

TEST_F(ZipExtraction, RefusesArchivesThatExpandBeyondTheRatioBound) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    const char* row;
    // A function instead of a finished archive, because the cases share one path: each archive is
    // built just before its own extraction and overwrites the previous one.
    std::function<fs::path(const fs::path&)> make;
    std::string refused;  // the error line after the tag; none when the archive extracts
  };
  // Two bounds are at work: one compares an entry with its compressed size, the other compares the
  // running total with the size of the archive. Zeros up to a few megabytes are let through by
  // both, as the 7 MiB case shows, and data that does not shrink passes at 9 MiB.
  const Case cases[] = {
      // Far inside the size limit, so only the ratio can refuse it.
      {"one entry of 256 MiB of zeros", [](const fs::path& at) { return WriteZeroEntries(at, 1, 256 * kMiB); },
       "Refused entry that expands more than 200 times its compressed size: zeros0.bin "},
      // Each entry stays within the free first megabytes; together they do not.
      {"twelve entries of 6 MiB of zeros", [](const fs::path& at) { return WriteZeroEntries(at, 12, 6 * kMiB); },
       "Refused entry that would expand the archive more than 200 times its own size: zeros"},
      {"an entry that claims more than it holds",
       [](const fs::path& at) {
         const fs::path archive = WriteZip(at, {{"claims.bin", std::string(4096, '\0')}});
         // The claim must stay within the handler's default size limit, which is checked first;
         // above it the logged reason would be a different one.
         DeclareSize(archive, 0, 900'000'000);
         return archive;
       },
       "Refused entry that expands more than 200 times its compressed size: claims.bin "},
      {"zeros within the free first megabytes", [](const fs::path& at) { return WriteZeroEntries(at, 1, 7 * kMiB); },
       ""},
      {"bytes that do not compress", [](const fs::path& at) { return WriteZip(at, {{"noise.bin", Noise(9 * kMiB)}}); },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    fs::remove_all(out_);
    const fs::path archive = c.make(dir_.path() / "archive.zip");
    LSV::UnzipHandler handler;
    LogCapture log;

    EXPECT_EQ(handler.unzip(Wide(archive), Wide(out_), -1), c.refused.empty());

    if (c.refused.empty()) {
      EXPECT_TRUE(log.lines().empty());
      continue;
    }
    EXPECT_FALSE(fs::exists(out_)) << "nothing of the archive stays";
    ASSERT_EQ(log.lines().size(), 1u);
    // Only the start is compared. In the case of twelve entries the expected text ends at "zeros",
    // since which entry crosses the bound depends on how well zlib packs the data.
    EXPECT_TRUE(log.lines()[0].text.starts_with("[ LSV::UnzipHandler::unzipFile ]  " + c.refused))
        << log.lines()[0].text;
  }
}

// A file system of its own size for the calling process: a small memory file
// system mounted over `folder` in a mount namespace of the process's own.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& folder, const char* size) : folder_(folder) {
    fs::create_directories(folder);
    // The order matters: first a mount namespace of its own, then everything below / marked
    // private so the new mount does not spread back to the namespace it came from, and only then
    // the mount. The chain ends at the first failure and leaves mounted_ false, which the test
    // answers by skipping.
    mounted_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    // Detaching works even while something still has a file open there. The object has to be
    // destroyed before the temporary folder that holds the mount point is removed.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time.
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

TEST_F(ZipExtraction, RefusesAnEntryThatDoesNotFitInTheFreeSpace) {
  const fs::path small = dir_.path() / "small";
  SmallFileSystem fileSystem(small, "4m");
  if (!fileSystem.mounted()) GTEST_SKIP() << "this system lets no test mount a file system of its own";
  const fs::path out = small / "out";
  fs::create_directories(out);
  WriteBytes(out / "kept.txt", "kept");
  // The archive lies outside the small file system and takes none of its space. The first entry
  // uses 1 of the 4 MiB and kept.txt a little more, so slightly less than the 3,145,728 bytes of
  // the second entry remain. Either entry would fit on its own.
  const auto archive = Zip({{"first.bin", Noise(1 << 20)}, {"second.bin", Noise(3 << 20)}});
  LSV::UnzipHandler handler;
  LogCapture log;

  EXPECT_FALSE(handler.unzip(Wide(archive), Wide(out), -1));

  EXPECT_EQ(Listing(out), std::vector<std::string>{"kept.txt"}) << "the first entry went with the refusal";
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].text.starts_with("[ LSV::UnzipHandler::unzipFile ]  Not enough free space for the "
                                              "entry: " +
                                              (out / "second.bin").string() + " needs 3145728 bytes"))
      << log.lines()[0].text;
}

TEST_F(ZipExtraction, AnArchiveFailingAtItsThirdEntryLeavesNoTrace) {
  fs::create_directories(out_ / "docs");
  WriteBytes(out_ / "docs" / "readme.txt", "the old readme");
  WriteBytes(out_ / "kept.txt", "kept");
  // Differs from the 0644 that the archive gives the new readme, so the check at the end notices
  // if the old text came back with the new file's mode.
  fs::permissions(out_ / "docs" / "readme.txt", fs::perms(0640));
  const auto archive = Zip({{"docs/readme.txt", "a new readme"},
                            {"new/deep/file.txt", "new"},
                            {"bad.txt", "0123456789 stored bytes", Unix(S_IFREG | 0644), kMadeOnUnix, 0},
                            {"after.txt", "never"}});
  // Overwrites six stored bytes without changing the length, so the headers stay valid and the
  // damage comes to light only when the checksum is compared, after the first two entries have
  // been written.
  Patch(archive, Find(archive, "stored bytes"), "STORED");
  const auto before = fs::status(out_ / "docs" / "readme.txt");

  EXPECT_FALSE(Unzip(archive));

  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"docs", "docs/readme.txt", "kept.txt"}))
      << "no file, folder or kept copy of the archive stays";
  EXPECT_EQ(ReadFile(out_ / "docs" / "readme.txt"), "the old readme") << "the replaced file is back";
  EXPECT_EQ(fs::status(out_ / "docs" / "readme.txt").permissions(), before.permissions());

  // The same archive without its bad entry extracts whole, replacing the readme.
  const auto good = WriteZip(dir_.path() / "good.zip", {{"docs/readme.txt", "a new readme"}, {"new/deep/file.txt", "new"}});
  // Runs on the same handler, so it also shows that the failed extraction left nothing behind in
  // the object that hinders the next one.
  ASSERT_TRUE(Unzip(good));
  EXPECT_EQ(ReadFile(out_ / "docs" / "readme.txt"), "a new readme");
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"docs", "docs/readme.txt", "kept.txt", "new", "new/deep",
                                                     "new/deep/file.txt"}))
      << "no kept copy stays after a success either";
}

// A folder the extraction made is swapped for a link to elsewhere before the
// extraction fails: taking back what it wrote must not reach through the link.
TEST_F(ZipExtraction, TakingBackAFailedExtractionNeverFollowsALinkPlantedMeanwhile) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside / "deep");
  // Uses the same names below "outside" as the archive has below "new". An undo that went by path
  // through the planted link would delete exactly this file.
  WriteBytes(outside / "deep" / "file.txt", "not the archive's");
  const auto archive = Zip({{"new/deep/file.txt", "new"},
                            {"bad.txt", "0123456789 stored bytes", Unix(S_IFREG | 0644), kMadeOnUnix, 0}});
  Patch(archive, Find(archive, "stored bytes"), "STORED");
  ProgressRecorder recorder;
  recorder.answer = [&](const ProgressCall& call) {
    // The start of the second entry is the moment after new/deep/file.txt has been written and
    // before the bad checksum sets off the undo. The real folder is moved aside and the link takes
    // its name.
    if (call.entryName == "bad.txt" && call.state == 1) {
      fs::rename(out_ / "new", dir_.path() / "moved");
      fs::create_symlink(outside, out_ / "new");
    }
    return 0;
  };
  recorder.Attach(handler_);

  EXPECT_FALSE(Unzip(archive));

  EXPECT_EQ(ReadFile(outside / "deep" / "file.txt"), "not the archive's");
  EXPECT_EQ(Listing(outside), (std::vector<std::string>{"deep", "deep/file.txt"}));
}

// --- Damaged and hostile archives --------------------------------------------------------

// The update module's road, whose lines a test reads from the sink.
class ZipDamagedArchive : public ZipExtraction {
 protected:
  // An archive of a good entry and the entry under test, over an existing good file.
  fs::path GoodThen(const std::string& data, int method) {
    fs::create_directories(out_);
    WriteBytes(out_ / "target.txt", "the good old file");
    // The entry under test is the second one, index 1 for DeclareSize. The first has been written
    // by the time the failure comes, so each test also covers taking it back.
    return Zip({{"first.txt", "first"}, {"target.txt", data, Unix(S_IFREG | 0644), kMadeOnUnix, method}});
  }
  // Extracts, expecting failure with `logged` as the last line after the tag.
  void ExpectFailure(const fs::path& archive, const std::string& operation, const std::string& logged) {
    LSV::UnzipHandler handler;
    LogCapture log;
    EXPECT_FALSE(handler.unzip(Wide(archive), Wide(out_), -1));
    ASSERT_FALSE(log.lines().empty());
    // Looks at the last line only, so earlier lines written on the way to the failure do not
    // matter.
    EXPECT_EQ(log.lines().back(), (LoggedLine{4, "[ LSV::UnzipHandler::" + operation + " ]  " + logged}));
  }
  // The entry before the failing one went with the failure.
  void ExpectOldFileAlone() {
    EXPECT_EQ(ReadFile(out_ / "target.txt"), "the good old file");
    EXPECT_EQ(Listing(out_), (std::vector<std::string>{"target.txt"}));
  }
};

TEST_F(ZipDamagedArchive, ChecksumMismatchFailsTheEntryAndKeepsTheOldFile) {
  const auto archive = GoodThen("0123456789 stored bytes of the entry", 0);
  Patch(archive, Find(archive, "stored bytes"), "STORED");
  ExpectFailure(archive, "unzipFile", "CRC error in the entry: target.txt ");
  ExpectOldFileAlone();
}

TEST_F(ZipDamagedArchive, EntryEndingBeforeItsDeclaredSizeFails) {
  const auto archive = GoodThen(std::string(1000, 'x'), Z_DEFLATED);
  // The doubled size is small enough to pass the size and expansion checks, so the entry is really
  // read. The data ends after 1000 bytes, and the count of what arrived has to expose the false
  // claim.
  DeclareSize(archive, 1, 2000);
  ExpectFailure(archive, "unzipFile", "Entry size differs from its declared size: target.txt 1000 of 2000 ");
  ExpectOldFileAlone();
}

TEST_F(ZipDamagedArchive, WriteFailureKeepsTheOldFile) {
  const auto archive = GoodThen(Noise(600'000), Z_DEFLATED);
  // Set only after GoodThen has written its archive, which is itself larger than the limit. At
  // 100,000 bytes the limit falls within the first chunk of the entry.
  testkit::ScopedFileSizeLimit limit(100'000);
  ASSERT_TRUE(limit.active());
  ExpectFailure(archive, "unzipFile",
                "Failed to write file:  " + (out_ / "target.txt").string() +
                    " :  Error 31 A device attached to the system is not functioning. ");
  ExpectOldFileAlone();
}

TEST_F(ZipDamagedArchive, WriteThatTakesNothingFailsAsAnIoError) {
  constexpr std::uint32_t kOddSize = 77'777;  // one chunk, and no other write's size
  // Below the chunk size of 262,144, so the data reaches the target in a single write of exactly
  // this length. The archive is written before the filter goes in and cannot be hit by it. A
  // handler that simply retried a write returning 0 would loop here without end.
  const auto archive = GoodThen(Noise(kOddSize), Z_DEFLATED);
  if (!MakeWritesOfSizeTakeNothing(kOddSize)) GTEST_SKIP() << "this system refuses system call filters";
  ExpectFailure(archive, "unzipFile",
                "Failed to write file:  " + (out_ / "target.txt").string() +
                    " :  Error 31 A device attached to the system is not functioning. ");
  ExpectOldFileAlone();
}

TEST_F(ZipDamagedArchive, DamagedCentralDirectoryFailsInsteadOfEndingEarly) {
  const auto archive = GoodThen("second", Z_DEFLATED);
  // The inner search finds the first central header and the outer one the second, whose signature
  // is then spoiled. The first entry still extracts; the step to the second gives UNZ_BADZIPFILE,
  // which must not be taken for the normal end of the list.
  Patch(archive, Find(archive, "PK\x01\x02", Find(archive, "PK\x01\x02") + 1), "PK\x09\x09");
  ExpectFailure(archive, "unzipTo", "Failed to go to the next file: " + std::to_string(UNZ_BADZIPFILE) + " ");
  ExpectOldFileAlone();
}

TEST_F(ZipExtraction, RefusesAnArchiveClaimingMoreEntriesThanTheCap) {
  for (const std::uint64_t count : {1'000'001ull, 1ull << 40}) {
    SCOPED_TRACE(count);
    // A stub, then end records of the 64-bit form claiming `count` entries and nothing more.
    const std::string stub = "stub";
    // The 64-bit end record states its size without its first 12 bytes, hence 44, and then gives
    // the entry count twice, for this disk and in total. The locator after it points to the record
    // at offset 4, just behind the stub. In the classic end record the counts and offsets are all
    // ones, which sends the reader to the 64-bit form.
    std::string bytes = stub + "PK\x06\x06" + LittleEndian(44, 8) + LittleEndian(45, 2) + LittleEndian(45, 2) +
                        LittleEndian(0, 4) + LittleEndian(0, 4) + LittleEndian(count, 8) + LittleEndian(count, 8) +
                        LittleEndian(0, 8) + LittleEndian(0, 8);
    bytes += "PK\x06\x07" + LittleEndian(0, 4) + LittleEndian(stub.size(), 8) + LittleEndian(1, 4);
    bytes += "PK\x05\x06" + LittleEndian(0, 4) + LittleEndian(0xFFFF, 2) + LittleEndian(0xFFFF, 2) +
             LittleEndian(0xFFFFFFFF, 4) + LittleEndian(0xFFFFFFFF, 4) + LittleEndian(0, 2);
    const fs::path archive = dir_.path() / "claims.zip";
    WriteBytes(archive, bytes);
    LSV::UnzipHandler handler;
    LogCapture log;
    // Opening succeeds, so the count is refused by unzipTo before it looks for an entry.
    ASSERT_TRUE(handler.open(Wide(archive)));
    EXPECT_FALSE(handler.unzipTo(Wide(out_), -1));
    ASSERT_FALSE(log.lines().empty());
    // A count beyond 32 bits is reported as 4294967295, not cut to its low bits. Cutting 2^40
    // would give 0, and the archive would look empty instead of far too large.
    EXPECT_EQ(log.lines().back().text, "[ LSV::UnzipHandler::unzipTo ]  Too many entries in the archive: " +
                                           std::to_string(std::min<std::uint64_t>(count, UINT32_MAX)) + " ");
  }
}

// --- What lies at the target -----------------------------------------------------------

TEST_F(ZipExtraction, DoesNotWriteThroughWhatCannotBeReplaced) {
  struct Case {
    const char* row;
    std::function<void(const fs::path&)> plant;
    std::string errorText;
  };
  const fs::path elsewhere = dir_.path() / "elsewhere.txt";
  const Case cases[] = {
      {"read-only file",
       [](const fs::path& target) {
         WriteBytes(target, "read-only");
         fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
       },
       "Error 5 Access is denied."},
      {"folder", [](const fs::path& target) { fs::create_directory(target); }, "Error 5 Access is denied."},
      {"link", [&](const fs::path& target) { fs::create_symlink(elsewhere, target); },
       "Error 1921 The name of the file cannot be resolved by the system."},
  };
  const auto archive = Zip({{"target.txt", "from the archive"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    fs::remove_all(out_);
    fs::create_directories(out_);
    WriteBytes(elsewhere, "elsewhere");
    const fs::path target = out_ / "target.txt";
    c.plant(target);
    // Reads the status of the link itself; following it would describe elsewhere.txt and miss a
    // link that had been replaced by a file.
    const auto before = fs::symlink_status(target);
    LSV::UnzipHandler handler;
    LogCapture log;

    EXPECT_FALSE(handler.unzip(Wide(archive), Wide(out_), -1));

    EXPECT_EQ(fs::symlink_status(target).type(), before.type());
    EXPECT_EQ(fs::symlink_status(target).permissions(), before.permissions());
    // Of the three cases only the read-only file has content to compare; the folder and the link
    // are covered by type and mode.
    if (fs::is_regular_file(fs::symlink_status(target))) {
      EXPECT_EQ(ReadFile(target), "read-only");
    }
    EXPECT_EQ(ReadFile(elsewhere), "elsewhere");
    EXPECT_EQ(Listing(out_), std::vector<std::string>{"target.txt"});
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), (LoggedLine{4, "[ LSV::UnzipHandler::unzipFile ]  Cannot open file :  " +
                                                     target.string() + "  for writing:  " + c.errorText + " "}));
  }
}

TEST_F(ZipExtraction, FileInPlaceOfAFolderStopsTheExtraction) {
  fs::create_directories(out_);
  WriteBytes(out_ / "docs", "a file");
  const auto archive = Zip({{"docs/readme.txt", "text"}});
  LSV::UnzipHandler handler;
  LogCapture log;
  EXPECT_FALSE(handler.unzip(Wide(archive), Wide(out_), -1));
  EXPECT_EQ(ReadFile(out_ / "docs"), "a file");
  // The same failure is logged twice: first by createFolder, which meets the file, then by
  // unzipFile, which names the entry's full path and the error.
  const std::vector<LoggedLine> expected = {
      {4, "[ LSV::UnzipHandler::createFolder ]  File exists of same name at this path "},
      {4, "[ LSV::UnzipHandler::unzipFile ]  Failed to CreateFilePath:  " + (out_ / "docs" / "readme.txt").string() +
              " :  Error 183 Cannot create a file when that file already exists. "}};
  EXPECT_EQ(log.lines(), expected);
}

// --- Times and permissions -----------------------------------------------------------------

TEST_F(ZipExtraction, FileTimeIsTheEntrysDateReadAsLocalTime) {
  // In this notation the sign is reversed: CET-1 is one hour ahead of UTC. The rules after it
  // start summer time on the last Sunday of March and end it on the last Sunday of October, so 4
  // March falls in winter time and 4 July in summer time.
  testkit::ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  ::tzset();
  // The zone is an hour ahead of UTC in winter and two in summer.
  struct Case {
    int year, month, day, hour, minute, second;
    int hoursAheadOfUtc;
  };
  const Case cases[] = {{2021, 3, 4, 5, 6, 8, 1}, {2021, 7, 4, 10, 20, 30, 2}};
  for (const auto& c : cases) {
    const std::uint32_t dosDate = DosDate(c.year, c.month, c.day, c.hour, c.minute, c.second);
    ASSERT_TRUE(Unzip(Zip({{"dated.txt", "x", Unix(S_IFREG | 0644), kMadeOnUnix, Z_DEFLATED, dosDate}})));
    std::tm wall{};
    wall.tm_year = c.year - 1900;
    wall.tm_mon = c.month - 1;
    wall.tm_mday = c.day;
    wall.tm_hour = c.hour;
    wall.tm_min = c.minute;
    wall.tm_sec = c.second;
    struct stat status {};
    ASSERT_EQ(::stat((out_ / "dated.txt").c_str(), &status), 0);
    // timegm reads the wall clock as if it were UTC, and taking off the zone's lead gives the true
    // moment. 05:06:08 in March must be stored as 04:06:08 UTC, and 10:20:30 in July as 08:20:30
    // UTC.
    EXPECT_EQ(status.st_mtim.tv_sec, ::timegm(&wall) - c.hoursAheadOfUtc * 3600) << c.month;
  }
}

TEST_F(ZipExtraction, PermissionsFollowTheEntryWithoutSetIdOrSharedWriteBits) {
  struct Case {
    const char* row;
    ZipEntry entry;
    mode_t mode;
  };
  // Files lose the set-id and sticky bits and write permission for group and others, so 0666
  // becomes 0644. Folders in addition get full access for the owner, so 0555 becomes 0755.
  // Attributes of zero or of all ones count as none given: the latter has the read-only bit set
  // and still yields 0644.
  const Case cases[] = {
      {"unix mode", {"f", "x", Unix(S_IFREG | 0640)}, 0640},
      {"unix executable", {"f", "x", Unix(S_IFREG | 0755)}, 0755},
      {"set-id and sticky dropped", {"f", "x", Unix(S_IFREG | 07755)}, 0755},
      {"group and world write dropped", {"f", "x", Unix(S_IFREG | 0666)}, 0644},
      {"unix read-only", {"f", "x", Unix(S_IFREG | 0444)}, 0444},
      {"windows read-only", {"f", "x", kWindowsReadOnly | kWindowsArchive, kMadeOnWindows}, 0444},
      {"windows archive", {"f", "x", kWindowsArchive, kMadeOnWindows}, 0644},
      {"no attributes", {"f", "x", 0, kMadeOnWindows}, 0644},
      {"all attribute bits", {"f", "x", 0xFFFFFFFF, kMadeOnWindows}, 0644},
      {"unix folder", Folder("f/", Unix(S_IFDIR | 0750)), 0750},
      {"folder the owner cannot enter", Folder("f/", Unix(S_IFDIR | 0555)), 0755},
      {"world-writable folder", Folder("f/", Unix(S_IFDIR | 01777)), 0755},
      {"windows read-only folder", Folder("f/", kWindowsFolder | kWindowsReadOnly), 0755},
      {"folder without attributes", Folder("f/", 0), 0755},
  };
  // With a usual umask of 022 the system itself would clear the shared write bits, and the test
  // would pass even if the handler kept them.
  testkit::ScopedUmask open(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    fs::remove_all(out_);
    ASSERT_TRUE(Unzip(Zip({c.entry})));
    EXPECT_EQ(testkit::ModeBits(out_ / "f"), c.mode);
  }
}

TEST_F(ZipExtraction, AttributeOverrideAppliesToEveryFileAndFolder) {
  struct Case {
    std::int32_t attributes;
    mode_t file;
    mode_t folder;
  };
  // The second value has its top bit set and is negative as a signed number, so only -1 itself may
  // mean "no override". Folders again get full owner access: 0600 for files turns into 0700, and
  // read-only leaves folders at 0755.
  const Case cases[] = {
      {static_cast<std::int32_t>(kWindowsReadOnly), 0444, 0755},
      {static_cast<std::int32_t>(Unix(S_IFREG | 0600)), 0600, 0700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    fs::remove_all(out_);
    // The entries carry 0755 and no attributes at all, so equal results show that the override
    // wins over both.
    const auto archive = Zip({Folder("docs/"), {"docs/a.txt", "a", Unix(S_IFREG | 0755)}, {"b.txt", "b", 0}});
    ASSERT_TRUE(Unzip(archive, c.attributes));
    EXPECT_EQ(testkit::ModeBits(out_ / "docs"), c.folder);
    EXPECT_EQ(testkit::ModeBits(out_ / "docs" / "a.txt"), c.file);
    EXPECT_EQ(testkit::ModeBits(out_ / "b.txt"), c.file);
  }
}

// --- Supporting operations -------------------------------------------------------------------

TEST(ZipSupport, ErrorTextIsTheCodeAndTheSystemsMessage) {
  UnzipHandler handler;
  EXPECT_EQ(handler.getErrorText(5), L"Error 5 Access is denied.");
  EXPECT_EQ(handler.getErrorText(0), L"Error 0 ");
  EXPECT_EQ(handler.getErrorText(99'999), L"Error 99999 ") << "a code without a text";
  // The argument -1 asks for the thread's last error, so it is set directly before the call, with
  // no other call between that could change it.
  Norvane::Win::SetLastError(Norvane::Win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(handler.getErrorText(-1), L"Error 2 The system cannot find the file specified.");
}

TEST(ZipSupport, FolderCreationAcceptsFoldersAndRefusesFiles) {
  testkit::TempDir dir;
  UnzipHandler handler;
  EXPECT_TRUE(handler.createFolder(Wide(dir.path() / "a" / "b")));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
  EXPECT_TRUE(handler.createFolder(Wide(dir.path() / "a")));
  const auto file = dir.WriteFile("file", "x");
  EXPECT_FALSE(handler.createFolder(Wide(file)));
  EXPECT_TRUE(handler.createParentFolder(Wide(dir.path() / "c" / "d" / "file.txt")));
  EXPECT_TRUE(fs::is_directory(dir.path() / "c" / "d"));
  // Joining with an empty name adds a trailing separator, so "e" counts as the folder part and is
  // created itself.
  EXPECT_TRUE(handler.createParentFolder(Wide(dir.path() / "e" / "")));
  EXPECT_TRUE(fs::is_directory(dir.path() / "e")) << "the parent of a folder path with its separator is the folder";
  // A bare file name has no folder part, so there is no parent to create and the call reports
  // failure.
  EXPECT_FALSE(handler.createParentFolder(L"relative.txt"));
}

TEST(ZipSupport, AttributesAreNotSetForZeroOrAllBitsNorThroughLinks) {
  testkit::TempDir dir;
  UnzipHandler handler;
  const auto file = dir.WriteFile("file", "x");
  fs::permissions(file, fs::perms(0640));
  EXPECT_FALSE(handler.setFileAttributes(Wide(file), 0));
  EXPECT_FALSE(handler.setFileAttributes(Wide(file), 0xFFFFFFFF));
  fs::create_symlink(file, dir.path() / "link");
  EXPECT_FALSE(handler.setFileAttributes(Wide(dir.path() / "link"), kWindowsReadOnly));
  // Checked before the successful call below, so a change made by one of the three refused calls,
  // above all through the link, would still be visible.
  EXPECT_EQ(testkit::ModeBits(file), 0640u);
  EXPECT_TRUE(handler.setFileAttributes(Wide(file), kWindowsReadOnly));
  // The read-only attribute sets a fixed mode and does not merely clear write bits: 0640 becomes
  // 0444, which also lets others read.
  EXPECT_EQ(testkit::ModeBits(file), 0444u);
}

// --- Both log roads -------------------------------------------------------------------------

TEST(ZipLogRoads, BothRoadsLogTheSameFailuresUnderTheirOwnNames) {
  testkit::TempDir dir;
  // The reader finds no end record at the very start of a file, so the
  // archive without entries leads with a stub, as self-extracting ones do.
  const fs::path empty = WriteZip(dir.path() / "empty.zip", {});
  // The argument is read in full before WriteBytes opens and empties the same file, so the old
  // content is not lost.
  WriteBytes(empty, "stub" + ReadFile(empty));
  const fs::path good = WriteZip(dir.path() / "good.zip", {{"a.txt", "a"}});
  const fs::path blocker = dir.WriteFile("blocker", "a file");
  const fs::path missing = dir.path() / "missing.zip";
  struct Case {
    fs::path archive;
    fs::path destination;
    std::vector<std::pair<std::string, std::string>> lines;  // operation, message
  };
  const Case cases[] = {
      {missing, dir.path() / "o1", {{"unzip", "Unable to open zip file:  " + missing.string() + " "}}},
      {empty, dir.path() / "o2", {{"unzipTo", "Failed to get file count. "}}},
      {good,
       blocker,
       {{"createFolder", "File exists of same name at this path "},
        {"unzipTo", "Folder creation failed:  " + blocker.string() + " "}}},
  };

  // The bootstrap log has to be running before the first extraction and is read when it is stopped
  // at the end, while the sink collects the other handler's lines over the same stretch.
  const auto log = StartTestLogger(dir);
  LogCapture sink;
  std::vector<std::string> expectedBootstrap = {
      "INFO|======================== Start Bootstrap ========================"};
  std::vector<LoggedLine> expectedUpdateModule;
  for (const auto& c : cases) {
    EXPECT_FALSE(UnzipHandler().unzip(Wide(c.archive), Wide(c.destination), -1));
    EXPECT_FALSE(LSV::UnzipHandler().unzip(Wide(c.archive), Wide(c.destination), -1));
    // Both handlers owe the same operation and message for each failure. Only the frame differs:
    // the bootstrap line has three spaces after the tag and no LSV prefix, the other has two
    // spaces and the prefix.
    for (const auto& [operation, message] : c.lines) {
      expectedBootstrap.push_back("ERROR|[ UnzipHandler::" + operation + " ]   " + message);
      expectedUpdateModule.push_back({4, "[ LSV::UnzipHandler::" + operation + " ]  " + message});
    }
  }
  std::vector<LoggedLine> errors;
  for (const auto& line : sink.lines()) {
    // Only errors are taken from the sink, while the bootstrap log is compared whole, so there the
    // start line and these errors must be all it holds.
    if (line.level == Norvane::kLogError) errors.push_back(line);
  }
  EXPECT_EQ(errors, expectedUpdateModule);
  EXPECT_EQ(StopTestLogger(log), expectedBootstrap);
}

}  // namespace
