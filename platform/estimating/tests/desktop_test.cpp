// Handing addresses and files to the desktop's opener: what the opener
// receives as its argument vector, and what is refused before anything runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "estimating/desktop.h"
#include "testkit/json_text.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/utf8.h"

namespace {
namespace fs = std::filesystem;
namespace E = Norvane::Estimating;

class DesktopTest : public ::testing::Test {
 protected:
  // The child program writes its JSON record here, and openerArguments() reads the file's absence
  // as proof that no opener ran, so a test that makes several calls has to delete it in between.
  fs::path record() const { return dir_.path() / "opener.json"; }
  // The argument vector the stand-in opener received; empty when it never ran.
  std::vector<std::string> openerArguments() const {
    std::vector<std::string> argv;
    if (!fs::exists(record())) return argv;
    const Json::Value received = testkit::ParseJson(testkit::ReadFile(record()));
    for (const Json::Value& each : received["argv"]) argv.push_back(each.asString());
    return argv;
  }

  // dir_ has to stay the first member: the initializer of record_ calls record(), which reads
  // dir_, and members are constructed in declaration order.
  testkit::TempDir dir_;
  testkit::ScopedEnv opener_{"NORVANE_DESKTOP_OPENER", std::string(NVCHILD)};
  testkit::ScopedEnv record_{"NVCHILD_RECORD", record().string()};
};

// Besides the status, the loop derives its other checks from status: an opened row must have
// recorded arguments and an empty reason, any other row no arguments and a reason.
struct AddressCase {
  const char* name;
  std::wstring address;
  E::OpenStatus status;
};

// The opened rows use http, https or mailto, in either case. A mailto query may carry subject,
// body and cc, while attach is refused in capitals too. The TooLong address is 21 + 2100 = 2121
// characters, so the limit lies below that, but no row pins its exact value.
const AddressCase kAddressCases[] = {
    {"WebAddress", L"https://supplier.example.test/catalogue?x=1&y=2", E::OpenStatus::kOpened},
    {"PlainWebAddress", L"http://manual.example.test", E::OpenStatus::kOpened},
    {"SchemeInCapitals", L"HTTPS://SUPPLIER.EXAMPLE.TEST/", E::OpenStatus::kOpened},
    {"MailAddress", L"mailto:support@example.test?subject=help", E::OpenStatus::kOpened},
    // Handed over as one argument, so the shell's characters stay text.
    {"ShellCharactersAreText", L"https://example.test/$(touch${IFS}x);`id`|&", E::OpenStatus::kOpened},
    {"LocalFile", L"file:///etc/passwd", E::OpenStatus::kRefused},
    {"ScriptAddress", L"javascript:alert(1)", E::OpenStatus::kRefused},
    {"NoScheme", L"supplier.example.test", E::OpenStatus::kRefused},
    {"AnOptionForTheOpener", L"--help", E::OpenStatus::kRefused},
    {"WebAddressWithoutHost", L"https:", E::OpenStatus::kRefused},
    {"WebAddressWithAPathForHost", L"https:///etc/passwd", E::OpenStatus::kRefused},
    {"MailWithoutRecipient", L"mailto:", E::OpenStatus::kRefused},
    {"MailWithOnlyAQuery", L"mailto:?subject=help", E::OpenStatus::kRefused},
    {"MailWithABodyAndCopies", L"mailto:a@example.test?subject=x&body=y&cc=b@example.test", E::OpenStatus::kOpened},
    {"MailThatAttachesAFile", L"mailto:a@example.test?subject=x&attach=/home/ann/.ssh/id_rsa", E::OpenStatus::kRefused},
    {"MailThatAttachesInAnyCase", L"mailto:a@example.test?ATTACH=/etc/passwd", E::OpenStatus::kRefused},
    {"Blank", L"https://example.test/a b", E::OpenStatus::kRefused},
    {"LineBreak", L"https://example.test/\n--help", E::OpenStatus::kRefused},
    {"Empty", L"", E::OpenStatus::kRefused},
    {"TooLong", L"https://example.test/" + std::wstring(2100, L'a'), E::OpenStatus::kRefused},
};

TEST_F(DesktopTest, OnlyWebAndMailAddressesReachTheOpenerAsOneArgument) {
  for (const AddressCase& row : kAddressCases) {
    SCOPED_TRACE(row.name);
    // Without this, a refused row would find the arguments recorded for an earlier opened row and
    // fail. Removing a file that isn't there is no error, so the first row needs no special case.
    fs::remove(record());

    const E::OpenResult result = E::openAddress(row.address);

    EXPECT_EQ(result.status, row.status) << result.reason;
    if (row.status == E::OpenStatus::kOpened) {
      // The child sees the bare file name of the opener as argv[0], not its full path, followed by
      // the whole address in UTF-8. Comparing the complete vector also catches an address split
      // into several arguments or an extra option.
      EXPECT_EQ(openerArguments(), (std::vector<std::string>{fs::path(NVCHILD).filename().string(),
                                                             Norvane::Text::WideToUtf8Lossy(row.address)}));
      EXPECT_TRUE(result.reason.empty());
    } else {
      EXPECT_TRUE(openerArguments().empty()) << "the opener ran";
      EXPECT_FALSE(result.reason.empty());
    }
  }
}

TEST_F(DesktopTest, AFileIsOpenedByItsAbsolutePathOnlyWhenItExists) {
  // The leading dash makes the bare name look like an option. As an absolute path the argument
  // starts with a slash, so the opener can't take it for one.
  const fs::path file = dir_.WriteFile("-manual.html", "<html></html>");

  EXPECT_EQ(E::openFile(file).status, E::OpenStatus::kOpened);
  EXPECT_EQ(openerArguments(), (std::vector<std::string>{fs::path(NVCHILD).filename().string(), file.string()}));

  // Clears the record of the successful call, so that the emptiness check at the end speaks for
  // the two calls below.
  fs::remove(record());
  EXPECT_EQ(E::openFile(dir_.path() / "gone.html").status, E::OpenStatus::kMissing);
  // A relative path is refused outright, with a status different from the one for an absolute path
  // that doesn't exist.
  EXPECT_EQ(E::openFile("-manual.html").status, E::OpenStatus::kRefused);
  EXPECT_TRUE(openerArguments().empty());
}

TEST_F(DesktopTest, AnOpenerThatFailsOrCannotStartIsReported) {
  {
    // Makes the child exit with 3 after being started, which must come back both in exitCode and
    // in the reason text.
    testkit::ScopedEnv exit{"NVCHILD_EXIT", "3"};
    const E::OpenResult result = E::openAddress(L"https://example.test/");
    EXPECT_EQ(result.status, E::OpenStatus::kOpenerFailed);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.reason.find("status 3"), std::string::npos) << result.reason;
  }
  {
    testkit::ScopedEnv missing{"NORVANE_DESKTOP_OPENER", (dir_.path() / "no-opener").string()};
    const E::OpenResult result = E::openAddress(L"https://example.test/");
    EXPECT_EQ(result.status, E::OpenStatus::kNoOpener);
    EXPECT_NE(result.reason.find("no-opener"), std::string::npos) << result.reason;
  }
  {
    // A bare name is reported as no opener, so the result doesn't depend on whether the machine
    // has such a program on its PATH.
    testkit::ScopedEnv relative{"NORVANE_DESKTOP_OPENER", "xdg-open"};
    EXPECT_EQ(E::openAddress(L"https://example.test/").status, E::OpenStatus::kNoOpener);
  }
}

}  // namespace
