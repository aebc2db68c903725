// Downloads through the download manager program and extraction through the
// 7-Zip program, as the update utilities run them: the argument vectors that
// cross the border (recorded by a signed copy of the recording child), the
// lines logged, and real runs of both programs.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "testkit/loopback_server.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "update/lsv_utils.h"
#include "update_test_env.h"
#include "utils/string_utils.h"

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& text) { return Norvane::KWZUtils::StringUtils::StringToWString(text, ""); }
std::wstring W(const fs::path& path) { return Wide(path.string()); }

std::string Narrow(const std::wstring& text) { return Norvane::KWZUtils::StringUtils::WStringToString(text, ""); }

// Upper-case hex of the SHA-256 of `bytes`, as a manifest may give it.
std::string Sha256Hex(const std::string& bytes) {
  const testkit::ProgramRun run = testkit::RunProgram(
      "/usr/bin/python3", {"python3", "-c", "import hashlib, sys; print(hashlib.sha256(sys.argv[1].encode()).hexdigest().upper(), end='')", bytes});
  return run.out;
}

// The lines the update utilities wrote, without those of the launcher and
// the signature check they call.
std::vector<std::string> LsvLines(const LogCapture& log) {
  std::vector<std::string> lines;
  for (const LoggedLine& line : log.lines())
    if (line.text.rfind("[ LSVUtils::", 0) == 0) lines.push_back(line.text);
  return lines;
}

bool Logged(const LogCapture& log, const std::string& text) {
  for (const std::string& line : LsvLines(log))
    if (line == text) return true;
  return false;
}

std::string Dump(const LogCapture& log) {
  std::string text;
  for (const std::string& line : LsvLines(log)) text += line + "\n";
  return text;
}

// What the recording child saw as its argument vector, program path first;
// nothing when it did not run.
std::optional<std::vector<std::string>> RecordedArgv(const fs::path& record) {
  if (!fs::exists(record)) return std::nullopt;
  Json::Value recorded;
  std::istringstream text(testkit::ReadFile(record));
  if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &recorded, nullptr)) return std::nullopt;
  std::vector<std::string> argv;
  for (const Json::Value& item : recorded["argv"]) argv.push_back(item.asString());
  return argv;
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A machine whose resource folder holds the recording child under the
// programs' names, so every run is recorded and ends with NVCHILD_EXIT.
class RecordingPrograms : public ::testing::Test {
 protected:
  RecordingPrograms() {
    env_.SignedProgram(recorders_ / "DownloadManager.exe", NVCHILD);
    env_.SignedProgram(recorders_ / "7za.exe", NVCHILD);
    LSVUtils::SetResourcePath(W(recorders_));
  }

  fs::path Record() const { return env_.root() / "record.json"; }

  UpdateTestEnvironment env_;
  fs::path recorders_ = env_.root() / "recording programs";
  LogCapture log_;
  testkit::ScopedEnv record_{"NVCHILD_RECORD", Record().string()};
};

using LsvDownloadFile = RecordingPrograms;

DownloadFileInfo Info(const fs::path& folder, const std::wstring& name) {
  DownloadFileInfo info;
  info.url = L"https://downloads.example.com/pkg/a.zip";
  info.downloadFolder = W(folder);
  info.filename = name;
  info.productName = "Bootstrap";
  info.productVersion = "2.12.0.3";
  return info;
}

TEST_F(LsvDownloadFile, HandsTheDownloadManagerItsArgumentsInOrder) {
  const fs::path folder = env_.root() / "dl folder";
  const std::string target = (folder / "a.zip").string();
  const std::vector<std::string> identity{"-u",        "https://downloads.example.com/pkg/a.zip",
                                          "-p",        target,
                                          "--productname", "Bootstrap",
                                          "--productversion", "2.12.0.3"};
  struct Row {
    const char* name;
    std::int32_t timeout;
    std::wstring checksum;
    std::vector<std::string> tail;
  } rows[] = {
      {"time-out and checksum", 180, L"AB12cd", {"--maxtime", "180", "--fileChecksum", "AB12cd"}},
      {"no time-out", 0, L"AB12cd", {"--fileChecksum", "AB12cd"}},
      {"negative time-out", -5, L"", {}},
      {"no checksum", 30, L"", {"--maxtime", "30"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(Record());
    DownloadFileInfo info = Info(folder, L"a.zip");
    info.offlineTimeoutInterval = row.timeout;
    info.checkSum = row.checksum;
    std::uint32_t exitCode = 99;
    std::wstring downloaded = L"untouched";

    EXPECT_EQ(LSVUtils::DownloadFile(info, &exitCode, downloaded), 2);

    std::vector<std::string> expected{(recorders_ / "DownloadManager.exe").string()};
    expected.insert(expected.end(), identity.begin(), identity.end());
    expected.insert(expected.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(RecordedArgv(Record()), expected);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(downloaded, L"untouched");
  }
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::DownloadFile ]  url: https://downloads.example.com/pkg/a.zip filename: a.zip "
                           "downloadFolder: " + folder.string() + " offlineTimeoutInterval: 180 resourceDir: " +
                               recorders_.string() + " "))
      << Dump(log_);
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::DownloadFile ]  file " + target + " is not downloaded correctly "))
      << Dump(log_);
}

TEST_F(LsvDownloadFile, ANonZeroExitCodeFailsWhateverTheFile) {
  const testkit::ScopedEnv exit("NVCHILD_EXIT", "7");
  std::uint32_t exitCode = 0;
  std::wstring downloaded = L"untouched";

  EXPECT_EQ(LSVUtils::DownloadFile(Info(env_.root() / "dl", L"a.zip"), &exitCode, downloaded), 2);

  EXPECT_EQ(exitCode, 7u);
  EXPECT_EQ(downloaded, L"untouched");
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::DownloadFile ]  download failed. DLM exit code 7 ")) << Dump(log_);
}

// The running program here is the test, built beside an unsigned download
// manager: the launcher refuses it, and the line names where it looked.
TEST_F(LsvDownloadFile, WithoutAResourceFolderRunsTheProgramBesideTheRunningOne) {
  LSVUtils::SetResourcePath(L"");
  const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "DownloadManager.exe";
  std::uint32_t exitCode = 0;
  std::wstring downloaded;

  EXPECT_EQ(LSVUtils::DownloadFile(Info(env_.root() / "dl", L"a.zip"), &exitCode, downloaded), 2);

  EXPECT_FALSE(fs::exists(Record()));
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::DownloadFile ]  download manager " + beside.string() +
                               " could not be started. Status KWZ_STATUS_INVALID_DIGITAL_SIGNATURE "))
      << Dump(log_);
}

// A file left from an earlier run must not pass for a download that never
// happened, even when the caller's exit code variable already holds 0.
TEST_F(LsvDownloadFile, AProgramThatCannotStartFailsEvenOverAnEarlierFile) {
  const fs::path folder = env_.root() / "dl";
  struct Row {
    const char* name;
    bool present;
    const char* status;
  } rows[] = {{"unsigned", true, "KWZ_STATUS_INVALID_DIGITAL_SIGNATURE"}, {"missing", false, "KWZ_STATUS_FILE_NOT_FOUND"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path resources = env_.root() / row.name;
    fs::create_directories(resources);
    if (row.present) env_.UnsignedProgram(resources / "DownloadManager.exe", NVCHILD);
    LSVUtils::SetResourcePath(W(resources));
    Write(folder / "a.zip", "from an earlier run");
    std::uint32_t exitCode = 0;
    std::wstring downloaded = L"untouched";

    EXPECT_EQ(LSVUtils::DownloadFile(Info(folder, L"a.zip"), &exitCode, downloaded), 2);

    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_FALSE(fs::exists(folder / "a.zip")) << "the earlier file is still there";
    EXPECT_EQ(downloaded, L"untouched");
    EXPECT_TRUE(Logged(log_, "[ LSVUtils::DownloadFile ]  download manager " +
                                 (resources / "DownloadManager.exe").string() + " could not be started. Status " +
                                 row.status + " "))
        << Dump(log_);
  }
}

TEST_F(LsvDownloadFile, RefusesNamesThatAreNotPlainFileNames) {
  const fs::path folder = env_.root() / "dl";
  fs::create_directories(folder);
  Write(env_.root() / "victim", "keep me");
  for (const std::wstring& name : {std::wstring(L""), std::wstring(L"."), std::wstring(L".."),
                                   std::wstring(L"../victim"), std::wstring(L"sub/a.zip"), std::wstring(L"sub\\a.zip"),
                                   std::wstring(L"/etc/hostname")}) {
    SCOPED_TRACE(name.empty() ? "empty" : Narrow(name));
    std::uint32_t exitCode = 0;
    std::wstring downloaded = L"untouched";
    EXPECT_EQ(LSVUtils::DownloadFile(Info(folder, name), &exitCode, downloaded), 2);
    EXPECT_FALSE(fs::exists(Record())) << "the download manager ran";
    EXPECT_EQ(downloaded, L"untouched");
  }
  EXPECT_EQ(testkit::ReadFile(env_.root() / "victim"), "keep me");
  EXPECT_TRUE(fs::is_directory(folder));
}

// An empty item would drop out of the argument vector and shift the options after it.
TEST_F(LsvDownloadFile, RefusesAnEmptyProductNameOrVersionBeforeRunningAnything) {
  const fs::path folder = env_.root() / "dl";
  struct Row {
    const char* name;
    std::string productName;
    std::string productVersion;
  } rows[] = {{"no name", "", "2.12.0.3"}, {"no version", "Bootstrap", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write(folder / "a.zip", "from an earlier run");
    DownloadFileInfo info = Info(folder, L"a.zip");
    info.productName = row.productName;
    info.productVersion = row.productVersion;
    std::uint32_t exitCode = 0;
    std::wstring downloaded = L"untouched";

    EXPECT_EQ(LSVUtils::DownloadFile(info, &exitCode, downloaded), 2);

    EXPECT_FALSE(fs::exists(Record())) << "the download manager ran";
    EXPECT_EQ(testkit::ReadFile(folder / "a.zip"), "from an earlier run");
    EXPECT_EQ(downloaded, L"untouched");
    EXPECT_TRUE(Logged(log_, "[ LSVUtils::DownloadFile ]  product name and version must not be empty. name: " +
                                 row.productName + " version: " + row.productVersion + " "))
        << Dump(log_);
  }
}

// The real download manager, signed in the machine's resource folder, against
// the loopback server.
class LsvDownloadFileEndToEnd : public ::testing::Test {
 protected:
  LsvDownloadFileEndToEnd() {
    LSVUtils::SetResourcePath(W(env_.resourceFolder()));
    Json::Value config;
    config["paths"]["/pkg/a.zip"]["body"] = body_;
    const fs::path file = env_.root() / "server.json";
    Write(file, Json::writeString(Json::StreamWriterBuilder(), config));
    server_.emplace(env_.root() / "requests.jsonl", file);
  }

  DownloadFileInfo Info(const std::string& path) const {
    DownloadFileInfo info;
    info.url = Wide(server_->Url(path));
    info.downloadFolder = W(folder_);
    info.filename = L"a.zip";
    info.productName = "Bootstrap";
    info.productVersion = "2.12.0.3";
    return info;
  }

  UpdateTestEnvironment env_;
  LogCapture log_;
  std::string body_ = "payload bytes";
  fs::path folder_ = env_.root() / "dl folder" / "pkg";
  std::optional<testkit::LoopbackServer> server_;
};

TEST_F(LsvDownloadFileEndToEnd, DeliversTheFileThatMatchesItsChecksum) {
  const std::string checksum = Sha256Hex(body_);
  ASSERT_EQ(checksum.size(), 64u);
  DownloadFileInfo info = Info("/pkg/a.zip");
  info.checkSum = Wide(checksum);
  std::uint32_t exitCode = 99;
  std::wstring downloaded;

  ASSERT_EQ(LSVUtils::DownloadFile(info, &exitCode, downloaded), 0) << Dump(log_);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(downloaded, W(folder_ / "a.zip"));
  EXPECT_EQ(testkit::ReadFile(folder_ / "a.zip"), body_);
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0]["headers"]["User-Agent"].asString(), "Bootstrap/2.12.0.3");

  info.checkSum = Wide(Sha256Hex("other bytes"));
  downloaded = L"untouched";
  EXPECT_EQ(LSVUtils::DownloadFile(info, &exitCode, downloaded), 2);
  EXPECT_EQ(exitCode, 5u) << "a checksum of other bytes must be refused";
  EXPECT_EQ(downloaded, L"untouched");
  EXPECT_FALSE(fs::exists(folder_ / "a.zip")) << "the earlier download passed for this one";
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::DownloadFile ]  download failed. DLM exit code 5 ")) << Dump(log_);
}

TEST_F(LsvDownloadFileEndToEnd, AFailedDownloadLeavesNoEarlierFileBehind) {
  Write(folder_ / "a.zip", "from an earlier run");
  std::uint32_t exitCode = 0;
  std::wstring downloaded = L"untouched";

  EXPECT_EQ(LSVUtils::DownloadFile(Info("/pkg/missing.zip"), &exitCode, downloaded), 2);

  EXPECT_EQ(exitCode, 4u);
  EXPECT_EQ(downloaded, L"untouched");
  EXPECT_FALSE(fs::exists(folder_ / "a.zip"));
}

// --- 7-Zip ---------------------------------------------------------------

TEST(LsvCompressionType, FollowsTheLowerCasedLastExtension) {
  LogCapture log;
  struct Row {
    std::wstring path;
    CompressionType type;
    const char* extension;
  } rows[] = {
      {L"/t/PKG.7Z", kCompression7z, ".7z"},
      {L"/t/a.tar", kCompressionTar, ".tar"},
      {L"/t/pkg.tar.xz", kCompressionXz, ".xz"},
      {L"C:\\t\\Pkg.Tar", kCompressionTar, ".tar"},
      {L"/t/data.bin", kCompressionNone, ".bin"},
      {L"/t.d/noextension", kCompressionNone, ""},
      {L"C:\\t.d\\noext", kCompressionNone, ""},
      {L"https://downloads.example.com/pkg/a.7z", kCompression7z, ".7z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.path));
    log.Take();
    EXPECT_EQ(LSVUtils::GetCompressionType(row.path), row.type);
    EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{
                              {1, std::string("[ LSVUtils::GetCompressionType ]  Compression Type is:  ") +
                                      row.extension + " "}}));
  }
}

class LsvExtraction : public RecordingPrograms {
 protected:
  LsvExtraction() {
    for (const char* name : {"pkg.7z", "pkg.tar", "pkg.tar.xz", "data.bin"}) Write(sources_ / name, "archive");
  }

  int Extract(const std::string& name, std::uint32_t& exitCode) {
    return LSVUtils::ExtractCompressedFile(W(sources_ / name), W(destination_), &exitCode);
  }

  std::vector<std::string> Argv(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{(recorders_ / "7za.exe").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  fs::path sources_ = env_.root() / "src dir";
  fs::path destination_ = env_.root() / "out dir" / "pkg";
};

TEST_F(LsvExtraction, Hands7ZipItsArgumentsWithTheBareOutputFolder) {
  const std::string source = sources_.string();
  const std::string output = "-o" + destination_.string();
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
  } rows[] = {
      {"pkg.7z", {"x", source + "/pkg.7z", "-y", output}},
      {"pkg.tar", {"x", "-ttar", source + "/pkg.tar", "-aoa", "-bsp2", output}},
      // The second run, on the tar the first one unpacked beside the archive.
      {"pkg.tar.xz", {"x", "-ttar", source + "/pkg.tar", "-aoa", "-bsp2", output}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(Record());
    std::uint32_t exitCode = 99;
    EXPECT_EQ(Extract(row.name, exitCode), 0) << Dump(log_);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(RecordedArgv(Record()), Argv(row.arguments));
  }
  EXPECT_TRUE(fs::is_directory(destination_));
}

// 7-Zip failing its first run shows that run, and that any non-zero exit
// code, 1 included, fails the extraction.
TEST_F(LsvExtraction, UnpacksAnXzArchiveBesideItselfFirst) {
  const testkit::ScopedEnv exit("NVCHILD_EXIT", "1");
  std::uint32_t exitCode = 0;

  EXPECT_EQ(Extract("pkg.tar.xz", exitCode), 2);

  EXPECT_EQ(exitCode, 1u);
  EXPECT_EQ(RecordedArgv(Record()),
            Argv({"x", "-aoa", "-txz", (sources_ / "pkg.tar.xz").string(), "-bsp2", "-o" + sources_.string()}));
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFileHandler ]  Extraction failed. Exit code 1 "))
      << Dump(log_);
}

TEST_F(LsvExtraction, AnswersWithoutRunning7ZipWhenThereIsNothingToRun) {
  std::uint32_t exitCode = 99;
  EXPECT_EQ(Extract("data.bin", exitCode), 0);
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFile ]  No compression is required ")) << Dump(log_);
  EXPECT_TRUE(fs::is_directory(destination_));

  const std::string missing = (sources_ / "missing.7z").string();
  EXPECT_EQ(Extract("missing.7z", exitCode), 5);
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFile ]  " + missing + " : doesn't exist ")) << Dump(log_);

  CompressionType none = kCompressionNone;
  EXPECT_EQ(LSVUtils::ExtractCompressedFileHandler(W(sources_ / "data.bin"), W(destination_), &none, &exitCode), 4);
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFileHandler ]  Unsupported compression type! "))
      << Dump(log_);

  LSVUtils::SetResourcePath(L"");
  EXPECT_EQ(Extract("pkg.7z", exitCode), 2);
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFileHandler ]  Resource path is not provided "))
      << Dump(log_);

  EXPECT_EQ(exitCode, 99u);
  EXPECT_FALSE(fs::exists(Record())) << "7-Zip ran";
}

// A 7z or tar archive is listed before it is unpacked; an xz one is not.
TEST_F(LsvExtraction, A7ZipThatCannotStartFails) {
  const fs::path resources = env_.root() / "unsigned programs";
  env_.UnsignedProgram(resources / "7za.exe", NVCHILD);
  LSVUtils::SetResourcePath(W(resources));
  const std::string program = (resources / "7za.exe").string();
  struct Row {
    const char* name;
    std::string line;
  } rows[] = {
      {"pkg.7z", "7-Zip " + program + " could not list " + (sources_ / "pkg.7z").string() + " . Status "},
      {"pkg.tar.xz", "7-Zip " + program + " could not be started. Status "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::uint32_t exitCode = 0;

    EXPECT_EQ(Extract(row.name, exitCode), 2);

    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFileHandler ]  " + row.line +
                                 "KWZ_STATUS_INVALID_DIGITAL_SIGNATURE "))
        << Dump(log_);
  }
}

// The recording child prints the listing it is given, so each row shows what
// 7-Zip was asked to list and what in a listing marks a link.
TEST_F(LsvExtraction, ListsTheArchiveFirstAndRefusesOneThatHoldsALink) {
  const std::string plain =
      "Path = content\nFolder = +\nMode = drwxr-xr-x\nSymbolic Link = \nHard Link = \n\n"
      "Path = content/setup.xml\nAttributes = A -rw-r--r--\nEncrypted = -\n\n";
  struct Row {
    const char* name;
    const char* archive;
    std::string listing;
    const char* entry;  // nothing: no link, the archive is unpacked
  } rows[] = {
      {"tar, regular entries", "pkg.tar", plain, nullptr},
      {"7z, regular entries", "pkg.7z", plain, nullptr},
      {"tar symbolic link", "pkg.tar", plain + "Path = content/sl\nMode = lrwxrwxrwx\nSymbolic Link = ../../x\n",
       "content/sl"},
      {"tar hard link", "pkg.tar", plain + "Path = content/f\nMode = -rw-r--r--\nHard Link = content/hl\n\n",
       "content/f"},
      {"link named by its target alone", "pkg.tar", "Path = a\r\nSymbolic Link = /etc\r\n", "a"},
      {"7z symbolic link", "pkg.7z", plain + "Path = content/sl\nAttributes = A lrwxrwxrwx\nCRC = 0\n\n",
       "content/sl"},
      {"7z reparse point", "pkg.7z", "Path = junction\nAttributes = DL\n\n" + plain, "junction"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(Record());
    const testkit::ScopedEnv listing("NVCHILD_STDOUT", row.listing);
    std::uint32_t exitCode = 99;

    const int result = Extract(row.archive, exitCode);

    const std::string source = (sources_ / row.archive).string();
    const std::string output = "-o" + destination_.string();
    if (!row.entry) {
      EXPECT_EQ(result, 0) << Dump(log_);
      EXPECT_EQ(RecordedArgv(Record()), std::string(row.archive) == "pkg.7z"
                                            ? Argv({"x", source, "-y", output})
                                            : Argv({"x", "-ttar", source, "-aoa", "-bsp2", output}));
      continue;
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(RecordedArgv(Record()), std::string(row.archive) == "pkg.7z"
                                          ? Argv({"l", "-slt", "-ba", source})
                                          : Argv({"l", "-slt", "-ba", "-ttar", source}))
        << "the extraction ran";
    EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFileHandler ]  Refused " + source + " : its entry " +
                                 row.entry + " is a link; nothing is extracted "))
        << Dump(log_);
  }
}

TEST_F(LsvExtraction, AFailedListingFailsWithItsExitCode) {
  const testkit::ScopedEnv exit("NVCHILD_EXIT", "7");
  std::uint32_t exitCode = 0;

  EXPECT_EQ(Extract("pkg.7z", exitCode), 2);

  EXPECT_EQ(exitCode, 7u);
  EXPECT_EQ(RecordedArgv(Record()), Argv({"l", "-slt", "-ba", (sources_ / "pkg.7z").string()}));
  EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFileHandler ]  Listing failed. Exit code 7 ")) << Dump(log_);
}

// Real archives through the signed shim and the system's 7-Zip, made here by
// Python's tarfile and lzma and by 7-Zip itself.
constexpr const char* kSevenZip = "/usr/lib/p7zip/7za";

class LsvRealExtraction : public ::testing::Test {
 protected:
  LsvRealExtraction() {
    LSVUtils::SetResourcePath(W(env_.resourceFolder()));
    fs::create_directories(folder_);
  }

  void Python(const std::string& script) const {
    const testkit::ProgramRun run = testkit::RunProgram("/usr/bin/python3", {"python3", "-c", script, folder_.string()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
  }

  int Extract(const std::string& name, std::uint32_t& exitCode) const {
    return LSVUtils::ExtractCompressedFile(W(folder_ / name), W(destination_), &exitCode);
  }

  // Every entry below the machine's root, except the destination, with its
  // kind, size and bytes: what an extraction may not change.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(env_.root())) {
      const fs::path& path = entry.path();
      const std::string relative = path.lexically_relative(destination_).string();
      if (relative.rfind("..", 0) != 0) continue;
      const fs::file_status status = fs::symlink_status(path);
      std::string value = std::to_string(static_cast<int>(status.type()));
      if (fs::is_regular_file(status)) value += ":" + testkit::ReadFile(path);
      if (fs::is_symlink(status)) value += ":" + fs::read_symlink(path).string();
      entries[path.string()] = value;
    }
    return entries;
  }

  UpdateTestEnvironment env_;
  LogCapture log_;
  fs::path folder_ = env_.root() / "archives";
  fs::path destination_ = env_.root() / "out dir" / "pkg";
};

TEST_F(LsvRealExtraction, Unpacks7zTarAndXzArchivesIntoAFolderWithABlank) {
  fs::create_directories(folder_ / "content" / "bin");
  Write(folder_ / "content" / "setup.xml", "<Package/>");
  Write(folder_ / "content" / "bin" / "tool.exe", "tool bytes");
  const testkit::ProgramRun made = testkit::RunProgram(
      kSevenZip, {"7za", "a", "-bd", (folder_ / "pkg.7z").string(), (folder_ / "content").string()});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  Python(R"(
import lzma, sys, tarfile
folder = sys.argv[1]
with tarfile.open(folder + "/pkg.tar", "w") as archive:
    archive.add(folder + "/content", arcname="content")
with open(folder + "/pkg.tar", "rb") as tar, lzma.open(folder + "/both.tar.xz", "wb", format=lzma.FORMAT_XZ) as xz:
    xz.write(tar.read())
)");
  for (const char* name : {"pkg.7z", "pkg.tar", "both.tar.xz"}) {
    SCOPED_TRACE(name);
    fs::remove_all(destination_);
    std::uint32_t exitCode = 99;
    ASSERT_EQ(LSVUtils::ExtractCompressedFile(W(folder_ / name), W(destination_), &exitCode), 0) << Dump(log_);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(testkit::ReadFile(destination_ / "content" / "setup.xml"), "<Package/>");
    EXPECT_EQ(testkit::ReadFile(destination_ / "content" / "bin" / "tool.exe"), "tool bytes");
  }
  EXPECT_EQ(testkit::ReadFile(folder_ / "both.tar"), testkit::ReadFile(folder_ / "pkg.tar"))
      << "the xz archive's tar is not beside it";
}

// Python's tarfile writes what a hostile server could send. evil.tar holds
// links and is refused whole; escapes.tar holds none, so it is unpacked and
// must still keep every entry below the destination.
TEST_F(LsvRealExtraction, AHostileTarWritesNothingOutsideTheDestination) {
  Write(env_.root() / "outside" / "keep", "outside bytes");
  Python(R"(
import io, sys, tarfile
folder = sys.argv[1]
outside = folder + "/../outside"
def add(archive, name, data=b"", **fields):
    entry = tarfile.TarInfo(name)
    entry.size = len(data)
    for key, value in fields.items():
        setattr(entry, key, value)
    archive.addfile(entry, io.BytesIO(data))
def escapes(archive):
    add(archive, "../escaped", b"up")
    add(archive, outside + "/absolute", b"abs")
    add(archive, "setuid", b"#!/bin/sh\n", mode=0o4777)
    add(archive, "ok/file", b"fine")
with tarfile.open(folder + "/evil.tar", "w", format=tarfile.GNU_FORMAT) as archive:
    escapes(archive)
    add(archive, "link", type=tarfile.SYMTYPE, linkname=outside)
    add(archive, "link/through", b"through the link")
    add(archive, "relative", type=tarfile.SYMTYPE, linkname="../../outside")
    add(archive, "relative/through", b"through the relative link")
    add(archive, "hostname", type=tarfile.LNKTYPE, linkname="/etc/hostname")
    add(archive, "kept", type=tarfile.LNKTYPE, linkname=outside + "/keep")
    add(archive, "kept", b"overwritten")
with tarfile.open(folder + "/escapes.tar", "w", format=tarfile.GNU_FORMAT) as archive:
    escapes(archive)
)");
  struct stat hostname {};
  const bool hasHostname = ::stat("/etc/hostname", &hostname) == 0;
  const testkit::ScopedUmask permissive(0);
  struct Row {
    const char* archive;
    bool refused;
  } rows[] = {{"evil.tar", true}, {"escapes.tar", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.archive);
    fs::remove_all(destination_);
    fs::create_directories(destination_);
    const std::map<std::string, std::string> before = Outside();
    std::uint32_t exitCode = 0;

    const int result = Extract(row.archive, exitCode);

    EXPECT_EQ(Outside(), before);
    if (row.refused) {
      EXPECT_EQ(result, 2);
      EXPECT_TRUE(fs::is_empty(destination_)) << "part of a refused archive was unpacked";
    } else {
      EXPECT_EQ(testkit::ReadFile(destination_ / "ok" / "file"), "fine") << "the extraction did not run";
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(destination_)) {
      SCOPED_TRACE(entry.path().string());
      struct stat status {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
      EXPECT_FALSE(S_ISLNK(status.st_mode)) << "an archive made a link";
      EXPECT_EQ(status.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH), 0u);
      const bool linksHostname = hasHostname && status.st_dev == hostname.st_dev && status.st_ino == hostname.st_ino;
      EXPECT_FALSE(linksHostname) << "a hard link to /etc/hostname was made";
    }
  }
}

// A link that stays inside the destination is refused all the same, and so
// is every other entry of its archive.
TEST_F(LsvRealExtraction, RefusesAnArchiveHoldingALinkInsideItselfWithNothingExtracted) {
  Python(R"(
import io, lzma, sys, tarfile
folder = sys.argv[1]
def make(name, link):
    with tarfile.open(folder + "/" + name, "w", format=tarfile.GNU_FORMAT) as archive:
        entry = tarfile.TarInfo("ok/file")
        entry.size = 4
        archive.addfile(entry, io.BytesIO(b"fine"))
        archive.addfile(link)
symbolic = tarfile.TarInfo("inside")
symbolic.type, symbolic.linkname = tarfile.SYMTYPE, "ok/file"
hard = tarfile.TarInfo("copy")
hard.type, hard.linkname = tarfile.LNKTYPE, "ok/file"
make("symbolic.tar", symbolic)
make("hard.tar", hard)
make("wrapped.tar", symbolic)
with open(folder + "/wrapped.tar", "rb") as tar, lzma.open(folder + "/wrapped.tar.xz", "wb", format=lzma.FORMAT_XZ) as xz:
    xz.write(tar.read())
)");
  fs::remove(folder_ / "wrapped.tar");
  Write(folder_ / "content" / "ok", "fine");
  fs::create_symlink("ok", folder_ / "content" / "link");
  const testkit::ProgramRun made =
      testkit::RunProgram(kSevenZip, {"7za", "a", "-bd", "-snl", (folder_ / "link.7z").string(),
                                      (folder_ / "content").string()});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  struct Row {
    const char* archive;
    const char* listed;  // the archive the refused entry is in
    const char* entry;
  } rows[] = {
      {"symbolic.tar", "symbolic.tar", "inside"},
      {"hard.tar", "hard.tar", "copy"},
      {"wrapped.tar.xz", "wrapped.tar", "inside"},
      {"link.7z", "link.7z", "content/link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.archive);
    fs::remove_all(destination_);
    std::uint32_t exitCode = 99;

    EXPECT_EQ(Extract(row.archive, exitCode), 2);

    EXPECT_TRUE(fs::is_empty(destination_)) << "part of a refused archive was unpacked";
    EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFileHandler ]  Refused " + (folder_ / row.listed).string() +
                                 " : its entry " + row.entry + " is a link; nothing is extracted "))
        << Dump(log_);
  }
}

// 7-Zip asks for the password on its standard input. The test's own input
// holds the password, so a 7-Zip that could read it would unpack the archive
// instead of failing.
TEST_F(LsvRealExtraction, AnEncryptedArchiveFailsInsteadOfAskingForItsPassword) {
  Write(folder_ / "content" / "secret.txt", "hidden bytes");
  struct Row {
    const char* name;
    const char* headers;
    std::string line;
  } rows[] = {
      {"names in the clear", "-mhe=off", "Extraction failed. Exit code "},
      {"names encrypted too", "-mhe=on", "Listing failed. Exit code "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string archive = std::string(row.headers) + ".7z";
    const testkit::ProgramRun made =
        testkit::RunProgram(kSevenZip, {"7za", "a", "-bd", "-pSECRET", row.headers, (folder_ / archive).string(),
                                        (folder_ / "content").string()});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    fs::remove_all(destination_);
    const testkit::ScopedStandardInputPipe input("SECRET\n");
    ASSERT_TRUE(input.active());
    std::uint32_t exitCode = 0;

    EXPECT_EQ(Extract(archive, exitCode), 2);

    EXPECT_NE(exitCode, 0u);
    EXPECT_FALSE(fs::exists(destination_ / "content" / "secret.txt")) << "7-Zip read the password from the caller";
    EXPECT_TRUE(Logged(log_, "[ LSVUtils::ExtractCompressedFileHandler ]  " + row.line + std::to_string(exitCode) + " "))
        << Dump(log_);
  }
}

}  // namespace
