// The download manager as the bootstrapper and the update utilities run it:
// a program, against the recording loopback server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include "testkit/loopback_server.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/unique_fd.h"

namespace {

namespace fs = std::filesystem;

std::string Sha256Hex(const std::string& bytes) {
  std::string hex;
  CryptoPP::SHA256 hash;
  CryptoPP::StringSource(bytes, true,
                         new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  return hex;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A loopback port that refuses connections: bound for as long as the object
// lives, so nothing else takes it, but never listening.
class RefusingPort {
 public:
  RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  Norvane::Win::UniqueFd socket_;
  int port_ = 0;
};

// A loopback server that answers every connection with a line that is not
// HTTP at all, as a stray service on the port would.
class NonHttpServer {
 public:
  NonHttpServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_.get(), 4) != 0 ||
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listening socket down ends the accept the thread waits in.
  ~NonHttpServer() {
    ::shutdown(socket_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  void Serve() const {
    for (;;) {
      const Norvane::Win::UniqueFd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) return;
      char request[4096];
      if (::recv(client.get(), request, sizeof request, 0) > 0)
        Norvane::Win::WriteAll(client.get(), "SSH-2.0-not an HTTP server\r\n");
    }
  }

  Norvane::Win::UniqueFd socket_;
  int port_ = 0;
  std::thread thread_;
};

// The package the server offers at "/pkg.bin": 300 KiB of varied bytes, more
// than one buffer of every layer in between. No proxy from the machine's
// environment reaches the runs; the tests that want one set it.
class DownloadManagerRun : public ::testing::Test {
 protected:
  DownloadManagerRun() {
    for (std::uint32_t i = 0; i < 300 * 1024; ++i) body_ += static_cast<char>((i * 7919u + i / 251) & 0xffu);
    bodyFile_ = dir_.WriteFile("pkg.bin", body_);
    target_ = dir_.path() / "downloads" / "pkg.bin";
  }

  Json::Value PackagePath() const {
    Json::Value path;
    path["body_file"] = bodyFile_.string();
    path["content_type"] = "application/octet-stream";
    return path;
  }

  void Serve(Json::Value config = Json::Value(Json::objectValue)) {
    if (!config.isMember("paths")) config["paths"]["/pkg.bin"] = PackagePath();
    const fs::path file = dir_.WriteFile("config.json", Json::writeString(Json::StreamWriterBuilder(), config));
    server_.emplace(dir_.path() / "record.jsonl", file);
  }

  std::vector<std::string> Arguments(const std::string& url, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> arguments{"-u", url, "-p", target_.string(), "--productname", "Bootstrap",
                                       "--productversion", "2.12.0.3"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  static testkit::ProgramRun Download(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"DownloadManager.exe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testkit::RunProgram(DOWNLOAD_MANAGER, argv);
  }

  fs::path Part() const { return fs::path(target_.string() + ".part"); }

  void PlaceOldTarget() const {
    fs::create_directories(target_.parent_path());
    std::ofstream(target_, std::ios::binary) << "old bytes";
  }

  // Fails the test unless the run failed with `code`, said why in one line,
  // and left the old target alone and no part file behind.
  void ExpectCleanFailure(const testkit::ProgramRun& run, int code) const {
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, code) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("DownloadManager: ", 0), 0u) << lines[0];
    EXPECT_EQ(testkit::ReadFile(target_), "old bytes");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Part())));
  }

  testkit::TempDir dir_;
  std::string body_;
  fs::path bodyFile_;
  fs::path target_;
  std::optional<testkit::LoopbackServer> server_;
  testkit::ScopedEnv proxies_[8] = {{"http_proxy", std::nullopt},  {"HTTP_PROXY", std::nullopt},
                                    {"https_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
                                    {"all_proxy", std::nullopt},   {"ALL_PROXY", std::nullopt},
                                    {"no_proxy", std::nullopt},    {"NO_PROXY", std::nullopt}};
};

TEST_F(DownloadManagerRun, FetchesTheFileIntoFoldersItCreates) {
  Serve();
  target_ = dir_.path() / "made now" / "sub dir" / "pkg.bin";
  const testkit::ScopedUmask permissive(0);

  const testkit::ProgramRun run = Download(Arguments(server_->Url("/pkg.bin"), {"--maxtime", "60"}));

  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(testkit::ReadFile(target_) == body_) << "the file differs from what was served";
  EXPECT_EQ(testkit::ModeBits(target_), 0644u);
  EXPECT_EQ(testkit::ModeBits(target_.parent_path()), 0700u) << "a download folder others may enter";
  EXPECT_EQ(testkit::ModeBits(target_.parent_path().parent_path()), 0700u) << "a download folder others may enter";
  EXPECT_FALSE(fs::exists(Part()));
  const std::vector<Json::Value> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"].asString(), "GET");
  EXPECT_EQ(requests[0]["path"].asString(), "/pkg.bin");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"].asString(), "Bootstrap/2.12.0.3");
}

// 203 is a whole body that passed a transforming proxy; nothing else but 200 is.
TEST_F(DownloadManagerRun, TakesTheWholeBodyOfA200Or203Answer) {
  Json::Value config;
  config["paths"]["/pkg.bin"] = PackagePath();
  config["paths"]["/via-proxy"] = PackagePath();
  config["paths"]["/via-proxy"]["status"] = 203;
  Serve(config);
  for (const char* path : {"/pkg.bin", "/via-proxy"}) {
    SCOPED_TRACE(path);
    PlaceOldTarget();
    const testkit::ProgramRun run = Download(Arguments(server_->Url(path)));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(testkit::ReadFile(target_) == body_) << "the target is not the served file";
  }
}

TEST_F(DownloadManagerRun, AcceptsAMatchingChecksumInEitherLetterCase) {
  Serve();
  for (const std::string& checksum : {Sha256Hex(body_), Upper(Sha256Hex(body_))}) {
    SCOPED_TRACE(checksum);
    PlaceOldTarget();
    const testkit::ProgramRun run = Download(Arguments(server_->Url("/pkg.bin"), {"--fileChecksum", checksum}));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(testkit::ReadFile(target_) == body_) << "the target was not replaced by the download";
    EXPECT_FALSE(fs::exists(Part()));
  }
}

TEST_F(DownloadManagerRun, FailuresKeepTheOldTargetAndLeaveNoPartFile) {
  Json::Value config;
  config["paths"]["/pkg.bin"] = PackagePath();
  config["paths"]["/error"]["status"] = 500;
  config["paths"]["/moved"]["status"] = 302;
  config["paths"]["/moved"]["headers"]["Location"] = "/pkg.bin";
  config["paths"]["/proxy-auth"]["status"] = 407;
  config["paths"]["/truncated"] = PackagePath();
  config["paths"]["/truncated"]["truncate_after"] = 1000;
  config["paths"]["/stalls"] = PackagePath();
  config["paths"]["/stalls"]["pause_after"] = 1000;
  config["paths"]["/stalls"]["pause_ms"] = 5000;
  config["paths"]["/no-content"]["status"] = 204;
  config["paths"]["/reset-content"]["status"] = 205;
  // Four bytes of a hundred: a fragment no request asked for.
  config["paths"]["/fragment"]["status"] = 206;
  config["paths"]["/fragment"]["body"] = "abcd";
  config["paths"]["/fragment"]["headers"]["Content-Range"] = "bytes 0-3/100";
  config["paths"]["/created"]["status"] = 201;
  config["paths"]["/created"]["body"] = "made";
  Serve(config);
  const RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const NonHttpServer notHttp;
  ASSERT_NE(notHttp.port(), 0);

  struct Row {
    const char* name;
    std::string url;
    std::vector<std::string> extra;
    int code;
  } rows[] = {
      {"checksum of other bytes", server_->Url("/pkg.bin"), {"--fileChecksum", Sha256Hex("other bytes")}, 5},
      {"not found", server_->Url("/missing"), {}, 4},
      {"server error", server_->Url("/error"), {}, 4},
      {"redirect, never followed", server_->Url("/moved"), {}, 4},
      {"proxy authentication required", server_->Url("/proxy-auth"), {}, 9},
      {"body cut short", server_->Url("/truncated"), {}, 156},
      {"body stalls past --maxtime", server_->Url("/stalls"), {"--maxtime", "1"}, 156},
      {"connection refused", refusing.Url("/pkg.bin"), {}, 1},
      {"no content", server_->Url("/no-content"), {}, 4},
      {"reset content", server_->Url("/reset-content"), {}, 4},
      {"partial content", server_->Url("/fragment"), {}, 4},
      {"created", server_->Url("/created"), {}, 4},
      {"an answer that is not HTTP", notHttp.Url("/pkg.bin"), {}, 156},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlaceOldTarget();
    ExpectCleanFailure(Download(Arguments(row.url, row.extra)), row.code);
  }
  std::size_t redirectRequests = 0;
  for (const Json::Value& request : server_->Requests()) redirectRequests += request["path"] == "/pkg.bin";
  EXPECT_EQ(redirectRequests, 1u) << "only the checksum row asks for /pkg.bin; the redirect must not be followed";
}

TEST_F(DownloadManagerRun, ReplacesAStalePartFileWithoutWritingThroughIt) {
  Serve();
  const fs::path victim = dir_.WriteFile("victim", "not yours");
  struct Row {
    const char* name;
    bool link;
  } rows[] = {{"a part file left by a broken run", false}, {"a link planted at the part file's name", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::create_directories(target_.parent_path());
    fs::remove(target_);
    if (row.link) {
      fs::create_symlink(victim, Part());
    } else {
      std::ofstream(Part()) << "half a file";
    }
    const testkit::ProgramRun run = Download(Arguments(server_->Url("/pkg.bin")));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(testkit::ReadFile(target_) == body_) << "the target is not the served file";
    EXPECT_FALSE(fs::exists(fs::symlink_status(Part())));
    EXPECT_EQ(testkit::ReadFile(victim), "not yours");
  }
}

// Every proxy variable points at the recording server, so a URL that slipped
// past the policy would show up there instead of leaving the machine.
TEST_F(DownloadManagerRun, RefusesUrlsOffTheMachineWithoutSendingAnything) {
  Serve();
  const std::string proxy = server_->Url("");
  const testkit::ScopedEnv http("http_proxy", proxy), https("https_proxy", proxy), all("ALL_PROXY", proxy);
  std::string withUserInfo = server_->Url("/pkg.bin");
  withUserInfo.insert(7, "user:secret@");
  for (const std::string& url : {std::string("http://192.0.2.1/pkg.bin"), std::string("http://127.0.0.1.example.org/x"),
                                 std::string("ftp://127.0.0.1/pkg.bin"), std::string("file:///etc/hostname"),
                                 std::string("not a url"), withUserInfo}) {
    SCOPED_TRACE(url);
    PlaceOldTarget();
    const testkit::ProgramRun run = Download(Arguments(url));
    ExpectCleanFailure(run, 3);
    EXPECT_EQ(run.err.find("secret"), std::string::npos);
  }
  EXPECT_TRUE(server_->Requests().empty());
}

// A proxy could carry plain text off the machine: loopback requests skip it,
// here one that refuses every connection.
TEST_F(DownloadManagerRun, FetchesFromLoopbackPastAnyProxy) {
  Serve();
  const RefusingPort refusing;
  const std::string proxy = refusing.Url("");
  const testkit::ScopedEnv http("http_proxy", proxy), all("ALL_PROXY", proxy);

  const testkit::ProgramRun run = Download(Arguments(server_->Url("/pkg.bin")));

  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(testkit::ReadFile(target_) == body_) << "the target is not the served file";
}

TEST_F(DownloadManagerRun, ReportsAProxyThatRefusesToAuthenticate) {
  Json::Value config;
  config["connect_status"] = 407;
  Serve(config);
  const testkit::ScopedEnv https("https_proxy", server_->Url(""));
  PlaceOldTarget();

  ExpectCleanFailure(Download(Arguments("https://downloads.example.invalid/pkg.bin")), 9);

  const std::vector<Json::Value> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"].asString(), "CONNECT");
  EXPECT_EQ(requests[0]["path"].asString(), "downloads.example.invalid:443");
}

TEST_F(DownloadManagerRun, RefusesAServerItCannotVerify) {
  if (!fs::exists("/usr/bin/openssl")) GTEST_SKIP() << "no openssl program to make a certificate with";
  const std::string key = (dir_.path() / "key.pem").string();
  const std::string certificate = (dir_.path() / "cert.pem").string();
  const testkit::ProgramRun made = testkit::RunProgram(
      "/usr/bin/openssl", {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                           "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  Json::Value config;
  config["tls"]["cert"] = certificate;
  config["tls"]["key"] = key;
  Serve(config);
  std::string url = server_->Url("/pkg.bin");
  url.replace(0, 4, "https");
  PlaceOldTarget();

  // Not 8: the bootstrapper takes that code for a rejected manifest.
  ExpectCleanFailure(Download(Arguments(url)), 60);
  EXPECT_TRUE(server_->Requests().empty()) << "a request went to a server whose certificate no one vouches for";
}

TEST_F(DownloadManagerRun, RejectsWrongArgumentsBeforeAnyRequest) {
  Serve();
  const std::string url = server_->Url("/pkg.bin");
  const std::string target = target_.string();
  const std::string digest = Sha256Hex(body_);
  const std::vector<std::string> identity{"--productname", "Bootstrap", "--productversion", "2.12.0.3"};
  auto with = [&](std::vector<std::string> arguments) {
    std::vector<std::string> all{"-u", url, "-p", target};
    all.insert(all.end(), identity.begin(), identity.end());
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  };
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
  } rows[] = {
      {"nothing", {}},
      {"no target", {"-u", url, "--productname", "Bootstrap", "--productversion", "2.12.0.3"}},
      {"no product version", {"-u", url, "-p", target, "--productname", "Bootstrap"}},
      {"unknown option", with({"--proxy", "http://127.0.0.1:1"})},
      {"option without its value", with({"--maxtime"})},
      {"option given twice", with({"-u", url})},
      {"time not a number", with({"--maxtime", "ten"})},
      {"negative time", with({"--maxtime", "-5"})},
      {"time out of range", with({"--maxtime", "99999999999"})},
      {"checksum too short", with({"--fileChecksum", digest.substr(1)})},
      {"checksum not hexadecimal", with({"--fileChecksum", "g" + digest.substr(1)})},
      {"line break in the product name",
       {"-u", url, "-p", target, "--productname", "Boot\r\nX-Injected: 1", "--productversion", "1"}},
      {"target names a folder", {"-u", url, "-p", target + "/", "--productname", "B", "--productversion", "1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const testkit::ProgramRun run = Download(row.arguments);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err.rfind("DownloadManager: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("usage: DownloadManager.exe -u URL -p TARGETFILE"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n  60\tTLS handshake or certificate verification failed\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("\n  8\t"), std::string::npos) << "8 is the bootstrapper's rejected manifest";
  }
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_FALSE(fs::exists(target_.parent_path()));
}

TEST_F(DownloadManagerRun, ReportsATargetItCannotWrite) {
  Serve();
  struct Row {
    const char* name;
    fs::path target;
  } rows[] = {
      {"the folder is a file", dir_.WriteFile("plain file", "x") / "pkg.bin"},
      {"the target is a folder", dir_.path() / "a folder"},
  };
  fs::create_directories(dir_.path() / "a folder" / "kept");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target_ = row.target;
    const testkit::ProgramRun run = Download(Arguments(server_->Url("/pkg.bin")));
    EXPECT_EQ(run.exit_status, 6) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_FALSE(fs::exists(Part()));
  }
  EXPECT_TRUE(fs::is_directory(dir_.path() / "a folder" / "kept"));
}

}  // namespace
