#include "http/nv_http.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testkit/loopback_server.h"
#include "testkit/temp_dir.h"

namespace {

using namespace NvHttpLib;
namespace fs = std::filesystem;

constexpr const char* kUser = "svc-user-29-bytes-0123456789";
constexpr const char* kPassword = "pass-word-29-bytes-abcdefghij";
constexpr const char* kCredentials = "svc-user-29-bytes-0123456789:pass-word-29-bytes-abcdefghij";
// Base64 of kCredentials, as it travels in the Authorization header.
constexpr const char* kEncodedCredentials =
    "c3ZjLXVzZXItMjktYnl0ZXMtMDEyMzQ1Njc4OTpwYXNzLXdvcmQtMjktYnl0ZXMtYWJjZGVmZ2hpag==";

constexpr const char* kConfig = R"({
  "credentials": "svc-user-29-bytes-0123456789:pass-word-29-bytes-abcdefghij",
  "paths": {
    "/echo": {"status": 200, "body": "{\"upi2\":\"{A}\"}"},
    "/broken": {"status": 500, "body": "server broke"},
    "/moved": {"status": 302, "body": "see elsewhere", "headers": {"Location": "/echo"}},
    "/big": {"status": 200, "body": "0123456789012345678901234567890123456789"},
    "/slow": {"status": 200, "body": "late", "delay_ms": 5000},
    "/cut": {"status": 200, "body": "0123456789abcdefghij", "truncate_after": 5}
  }
})";

std::vector<std::string> g_log;
void Collect(const char* text) { g_log.emplace_back(text); }

struct Release {
  void operator()(HttpResponse* response) const { ReleaseHttpResponse(response); }
};
using Response = std::unique_ptr<HttpResponse, Release>;

struct Sent {
  int result;
  Response response;
};

class NvHttp : public ::testing::Test {
 protected:
  NvHttp() : server_(dir_.path() / "record.jsonl", dir_.WriteFile("config.json", kConfig)) { g_log.clear(); }

  Sent Post(const std::string& url, const char* body = "{}", const char* credentials = kCredentials,
            HttpRequestOptions options = {}) {
    HttpResponse* raw = nullptr;
    const int result = SendHttpPostRequest(url.c_str(), body, credentials, options, &raw, &Collect);
    return {result, Response(raw)};
  }

  testkit::TempDir dir_;
  testkit::LoopbackServer server_;
};

TEST_F(NvHttp, PostDeliversBodyAndHeadersAndHandsBackTheAnswer) {
  Sent sent = Post(server_.Url("/echo"), R"({"upgradeCode":"X"})");

  ASSERT_EQ(sent.result, kHttpOk);
  ASSERT_NE(sent.response, nullptr);
  EXPECT_EQ(sent.response->responseCode, 200);
  ASSERT_EQ(sent.response->contentLength, 14u);
  std::vector<char> buffer(sent.response->contentLength + 1, 'x');
  GetResponseContent(sent.response.get(), buffer.data());
  EXPECT_STREQ(buffer.data(), R"({"upi2":"{A}"})");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"].asString(), "POST");
  EXPECT_EQ(requests[0]["path"].asString(), "/echo");
  EXPECT_EQ(requests[0]["body"].asString(), R"({"upgradeCode":"X"})");
  EXPECT_EQ(requests[0]["headers"]["Content-Type"].asString(), "application/json");
  EXPECT_EQ(requests[0]["headers"]["Authorization"].asString(), std::string("Basic ") + kEncodedCredentials);
}

TEST_F(NvHttp, AnswerOutsideTwoHundredsFailsButKeepsCodeAndBody) {
  struct Row {
    const char* name;
    const char* path;
    const char* credentials;
    int code;
    const char* body;
  };
  const Row rows[] = {
      {"unknown path", "/missing", kCredentials, 404, "no such path"},
      {"server error", "/broken", kCredentials, 500, "server broke"},
      {"redirect is not followed", "/moved", kCredentials, 302, "see elsewhere"},
      {"no credentials", "/echo", "", 401, "credentials required"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t before = server_.Requests().size();
    Sent sent = Post(server_.Url(row.path), "{}", row.credentials);
    EXPECT_EQ(sent.result, kHttpStatusNotSuccess);
    ASSERT_NE(sent.response, nullptr);
    EXPECT_EQ(sent.response->responseCode, row.code);
    EXPECT_EQ(sent.response->content, row.body);
    EXPECT_EQ(sent.response->contentLength, std::string(row.body).size());
    EXPECT_EQ(server_.Requests().size(), before + 1);
  }
}

TEST_F(NvHttp, TransferFailuresDeliverNoHandle) {
  struct Row {
    const char* name;
    std::string url;
    HttpRequestOptions options;
    int result;
  };
  HttpRequestOptions capped;
  capped.maxResponseBytes = 39;
  HttpRequestOptions impatient;
  impatient.totalTimeoutMs = 300;
  const Row rows[] = {
      {"answer above the cap", server_.Url("/big"), capped, kHttpResponseTooLarge},
      {"slow answer", server_.Url("/slow"), impatient, kHttpTimedOut},
      {"answer cut short", server_.Url("/cut"), {}, kHttpTransferFailed},
      {"https to a plain server", "https" + server_.Url("/echo").substr(4), {}, kHttpTlsFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sent sent = Post(row.url, "{}", kCredentials, row.options);
    EXPECT_EQ(sent.result, row.result);
    EXPECT_EQ(sent.response, nullptr);
  }
}

TEST_F(NvHttp, AnswerAtTheCapIsWhole) {
  HttpRequestOptions options;
  options.maxResponseBytes = 40;
  Sent sent = Post(server_.Url("/big"), "{}", kCredentials, options);
  ASSERT_EQ(sent.result, kHttpOk);
  EXPECT_EQ(sent.response->contentLength, 40u);
}

TEST_F(NvHttp, LocalhostIsALoopbackHost) {
  std::string url = server_.Url("/echo");
  url.replace(url.find("127.0.0.1"), 9, "localhost");
  EXPECT_EQ(Post(url).result, kHttpOk);
}

// Runs `body` in a child process inside a network namespace of its own, which
// has no way off the machine: URLs that name other hosts are tried there only,
// so even a broken refusal could not send anything anywhere. Answers the
// child's exit status, or 77 when no such namespace can be made.
int WithoutNetwork(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST_F(NvHttp, RefusesUrlsOffTheMachineBeforeConnecting) {
  const int status = WithoutNetwork([] {
    for (const char* url : {"http://192.0.2.1/compsvc",          // plain http off the machine
                            "http://127.0.0.1.example.org/x",    // looks like loopback, is not
                            "http://128.0.0.1/x"}) {
      HttpResponse* response = nullptr;
      if (SendHttpPostRequest(url, "{}", kCredentials, {}, &response, nullptr) != kHttpUrlRefused) return false;
      if (response != nullptr) return false;
    }
    return true;
  });
  if (status == 77) GTEST_SKIP() << "no network namespace can be made here";
  EXPECT_EQ(status, 0) << "a URL off the machine was not refused";
}

TEST_F(NvHttp, RefusesUnsafeUrlsBeforeConnecting) {
  std::string withUserInfo = server_.Url("/echo");
  withUserInfo.insert(7, "user:secret@");
  const std::string refused[] = {
      "ftp://127.0.0.1/x",
      "file:///etc/passwd",
      "not a url",
      withUserInfo,
  };
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    Sent sent = Post(url);
    EXPECT_EQ(sent.result, kHttpUrlRefused);
    EXPECT_EQ(sent.response, nullptr);
  }
  EXPECT_TRUE(server_.Requests().empty());
  for (const std::string& line : g_log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(NvHttp, RefusesBadArguments) {
  HttpResponse stale;
  HttpResponse* response = &stale;
  EXPECT_EQ(SendHttpPostRequest(server_.Url("/echo").c_str(), "{}", "", {}, &response, nullptr),
            kHttpInvalidArgument);
  EXPECT_EQ(response, &stale);
  EXPECT_EQ(SendHttpPostRequest(server_.Url("/echo").c_str(), nullptr, "", {}, &response, nullptr),
            kHttpInvalidArgument);
  EXPECT_EQ(SaveHttpResponseToFile(nullptr, (dir_.path() / "f").c_str()), kHttpInvalidArgument);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(NvHttp, CredentialsNeverReachTheLog) {
  HttpRequestOptions impatient;
  impatient.totalTimeoutMs = 300;
  Post(server_.Url("/echo"));
  Post(server_.Url("/broken"));
  Post(server_.Url("/slow"), "{}", kCredentials, impatient);
  Post("ftp://127.0.0.1/x");  // refused: the refusal's line too
  ASSERT_GE(g_log.size(), 4u);
  for (const std::string& line : g_log) {
    SCOPED_TRACE(line);
    for (const char* secret : {kUser, kPassword, kEncodedCredentials, "Authorization", "Basic"})
      EXPECT_EQ(line.find(secret), std::string::npos) << secret;
  }
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(NvHttp, SavingReplacesTheFileWhole) {
  const fs::path folder = dir_.path() / "out";
  fs::create_directory(folder);
  const fs::path target = folder / "manifest.zip";
  testkit::TempDir holder;
  const fs::path target_bytes = holder.WriteFile("t", "old bytes");
  fs::copy_file(target_bytes, target);
  fs::create_hard_link(target, holder.path() / "old");

  Sent sent = Post(server_.Url("/echo"));
  ASSERT_EQ(sent.result, kHttpOk);
  ASSERT_EQ(SaveHttpResponseToFile(sent.response.get(), target.c_str()), kHttpOk);

  EXPECT_EQ(testkit::ReadFile(target), R"({"upi2":"{A}"})");
  // The old file was swapped out, not written over where it stood.
  EXPECT_EQ(testkit::ReadFile(holder.path() / "old"), "old bytes");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"manifest.zip"});
}

TEST_F(NvHttp, FailedDownloadOrSaveLeavesTheOldFile) {
  const fs::path folder = dir_.path() / "out";
  fs::create_directory(folder);
  const fs::path target = folder / "manifest.zip";
  fs::copy_file(dir_.WriteFile("t", "old bytes"), target);

  EXPECT_EQ(Post(server_.Url("/cut")).result, kHttpTransferFailed);
  EXPECT_EQ(testkit::ReadFile(target), "old bytes");

  Sent sent = Post(server_.Url("/echo"));
  ASSERT_EQ(sent.result, kHttpOk);
  // A folder in the target's place cannot be renamed over; nothing partial stays behind.
  const fs::path blocked = folder / "blocked";
  fs::create_directory(blocked);
  fs::copy_file(target, blocked / "inside");
  EXPECT_EQ(SaveHttpResponseToFile(sent.response.get(), blocked.c_str()), kHttpFileFailed);
  EXPECT_EQ(testkit::ReadFile(blocked / "inside"), "old bytes");
  EXPECT_EQ(SaveHttpResponseToFile(sent.response.get(), (folder / "absent" / "m.zip").c_str()), kHttpFileFailed);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"blocked", "manifest.zip"}));
  EXPECT_EQ(testkit::ReadFile(target), "old bytes");
}

}  // namespace
