// nvsign: makes test signing keys and certificates, signs files and bootstrap
// descriptors, and writes the "signing" member of a deployment file (formats
// in win/code_signature.h and core/bootstrap_signature.h).
//
//   nvsign key KEYFILE
//       a fresh private key into KEYFILE (created 0600, never replaced);
//       prints the public key in hex
//   nvsign cert --key KEYFILE --subject TEXT --out CERTFILE
//               [--issuer-cert CERTFILE --issuer-key KEYFILE]
//               [--not-before DAYS] [--not-after DAYS] [--code-signing] [--ca]
//       a certificate for KEYFILE's key, issued by the issuer or, without one,
//       by itself (a root); validity in days from now (default -1 and 365,
//       negative values make expired certificates); --code-signing marks a
//       signer, --ca a certificate that may issue others
//   nvsign sign --key KEYFILE --cert CERTFILE [--chain CERTFILE]...
//               [--extra CERTFILE]... FILE
//       appends a signature block to FILE: the extras first (carried, not
//       trusted), then the signer's certificate and its chain up to the root
//   nvsign deployment [--root CERTFILE]... [--revoke CERTFILE]...
//                     [--subject TEXT]... [--out FILE]
//       the deployment JSON {"signing": {"trustedRoots", "revoked",
//       "signerSubjects"}}, to standard output without --out
//   nvsign descriptor --keys KEYFILE [--env ENV] [--out FILE] DESCRIPTOR
//       the descriptor "bootstrap.json" signed with the key of ENV (default:
//       its own "env") from the key table in KEYFILE (a deployment file with
//       "bootstrap": {"descriptorKeys"}, an object with "descriptorKeys", or
//       the table itself): the member "signature" is inserted first; to
//       standard output without --out
//
// Private keys are only ever written to the file the caller names.
// Exit status: 0 done, 1 a failure (the reason on standard error), 2 wrong arguments.
#include <fcntl.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bootstrap_signature.h"
#include "win/bounded_read.h"
#include "win/code_signature.h"

namespace {

namespace W = Norvane::Win;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// The largest program a delivery signs.
constexpr std::size_t kMaxSignedFileBytes = std::size_t{1} << 30;
constexpr std::int64_t kDay = 86'400;

// A refusal that ends the program with its reason.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options after the command: every "--name" takes a value except the flags;
// the rest are operands.
struct Options {
  std::multimap<std::string, std::string> values;
  std::vector<std::string> flags;
  std::vector<std::string> operands;

  bool Flag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
  }
  std::optional<std::string> Optional(const std::string& name) const {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  std::string Required(const std::string& name) const {
    if (auto value = Optional(name)) return *value;
    throw UsageError("missing --" + name);
  }
  std::vector<std::string> All(const std::string& name) const {
    std::vector<std::string> all;
    for (auto [it, end] = values.equal_range(name); it != end; ++it) all.push_back(it->second);
    return all;
  }
};

Options Parse(int argc, char** argv, const std::vector<std::string>& flagNames) {
  Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      options.operands.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(2);
    if (std::find(flagNames.begin(), flagNames.end(), name) != flagNames.end()) {
      options.flags.push_back(name);
      continue;
    }
    if (i + 1 >= argc) throw UsageError(arg + " needs a value");
    options.values.emplace(name, argv[++i]);
  }
  return options;
}

std::string ReadAll(const std::string& name) {
  std::string bytes;
  std::string reason;
  if (Norvane::Win::ReadLimitedFile(name, kMaxSignedFileBytes, bytes, reason) != Norvane::Win::LimitedRead::kRead) {
    throw Failure("cannot read " + name + ": " + reason);
  }
  return bytes;
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

W::PrivateKey ReadKey(const std::string& name) {
  std::string text = ReadAll(name);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto bytes = W::FromHex(text);
  if (!bytes || bytes->size() != W::kPrivateKeySize) throw Failure(name + ": not a private key");
  W::PrivateKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

W::Certificate ReadCertificate(const std::string& name) {
  const std::string bytes = ReadAll(name);
  auto certificate = W::DecodeCertificate(Bytes(bytes));
  if (!certificate) throw Failure(name + ": not a certificate");
  return *certificate;
}

// Creates the file for this content only, never through a link or over an existing file.
void WriteNew(const std::string& name, const std::string& bytes, mode_t mode) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) throw Failure("cannot create " + name + " (it must not exist yet)");
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (::close(fd) != 0 || !written) throw Failure("cannot write " + name);
}

std::int64_t Days(const Options& options, const std::string& name, std::int64_t fallback) {
  const auto text = options.Optional(name);
  if (!text) return fallback;
  try {
    std::size_t used = 0;
    const long long days = std::stoll(*text, &used);
    if (used == text->size()) return days;
  } catch (const std::logic_error&) {
  }
  throw UsageError("--" + name + " takes a whole number of days");
}

int MakeKey(const Options& options) {
  if (options.operands.size() != 1) throw UsageError("key takes one KEYFILE");
  const W::PrivateKey key = W::GeneratePrivateKey();
  WriteNew(options.operands[0], W::ToHex(key) + "\n", 0600);
  std::cout << W::ToHex(W::PublicKeyOf(key)) << "\n";
  return kDone;
}

int MakeCertificate(const Options& options) {
  const W::PrivateKey key = ReadKey(options.Required("key"));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  W::Certificate certificate;
  const W::PrivateKey randomBytes = W::GeneratePrivateKey();
  for (int i = 0; i < 8; ++i) certificate.serial = (certificate.serial << 8) | randomBytes[static_cast<std::size_t>(i)];
  certificate.subject = options.Required("subject");
  certificate.publicKey = W::PublicKeyOf(key);
  certificate.notBefore = now + Days(options, "not-before", -1) * kDay;
  certificate.notAfter = now + Days(options, "not-after", 365) * kDay;
  certificate.codeSigning = options.Flag("code-signing");
  certificate.mayIssue = options.Flag("ca");
  const auto issuerCert = options.Optional("issuer-cert");
  const auto issuerKey = options.Optional("issuer-key");
  if (issuerCert.has_value() != issuerKey.has_value()) throw UsageError("--issuer-cert and --issuer-key go together");
  if (issuerCert) {
    W::SignCertificate(certificate, ReadCertificate(*issuerCert), ReadKey(*issuerKey));
  } else {
    W::SignCertificate(certificate, certificate, key);
  }
  WriteNew(options.Required("out"), W::EncodeCertificate(certificate), 0644);
  return kDone;
}

int SignFile(const Options& options) {
  if (options.operands.size() != 1) throw UsageError("sign takes one FILE");
  std::vector<W::Certificate> certificates;
  for (const std::string& name : options.All("extra")) certificates.push_back(ReadCertificate(name));
  const std::size_t signerIndex = certificates.size();
  certificates.push_back(ReadCertificate(options.Required("cert")));
  for (const std::string& name : options.All("chain")) certificates.push_back(ReadCertificate(name));
  const std::string& file = options.operands[0];
  const std::string content = ReadAll(file);
  const std::string block = W::MakeSignatureBlock(Bytes(content), certificates, signerIndex,
                                                  ReadKey(options.Required("key")));
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!(out << block) || !out.flush()) throw Failure("cannot append to " + file);
  return kDone;
}

int WriteDeployment(const Options& options) {
  Json::Value signing(Json::objectValue);
  signing["trustedRoots"] = Json::arrayValue;
  signing["revoked"] = Json::arrayValue;
  signing["signerSubjects"] = Json::arrayValue;
  for (const std::string& name : options.All("root")) {
    signing["trustedRoots"].append(W::ToHex(ReadCertificate(name).publicKey));
  }
  for (const std::string& name : options.All("revoke")) {
    signing["revoked"].append(W::KeyHash(ReadCertificate(name).publicKey));
  }
  for (const std::string& subject : options.All("subject")) signing["signerSubjects"].append(subject);
  Json::Value deployment(Json::objectValue);
  deployment["signing"] = signing;
  const std::string text = Json::writeString(Json::StreamWriterBuilder(), deployment) + "\n";
  if (const auto out = options.Optional("out")) {
    WriteNew(*out, text, 0644);
  } else {
    std::cout << text;
  }
  return kDone;
}

Json::Value ReadJson(const std::string& name) {
  Json::Value value;
  std::string errors;
  std::istringstream text(ReadAll(name));
  if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &value, &errors)) {
    throw Failure(name + ": not JSON: " + errors);
  }
  return value;
}

// The table of a deployment file, of an object holding it, or the table itself.
Json::Value KeyTable(const Json::Value& keys) {
  if (keys.isObject() && keys["bootstrap"].isObject()) return keys["bootstrap"]["descriptorKeys"];
  if (keys.isObject()) return keys["descriptorKeys"];
  return keys;
}

int SignDescriptor(const Options& options) {
  if (options.operands.size() != 1) throw UsageError("descriptor takes one DESCRIPTOR");
  const Json::Value table = KeyTable(ReadJson(options.Required("keys")));
  const std::string& name = options.operands[0];
  const std::string text = ReadAll(name);
  std::string environment;
  if (const auto env = options.Optional("env")) {
    environment = *env;
  } else {
    Json::Value descriptor;
    std::istringstream stream(text);
    if (Json::parseFromStream(Json::CharReaderBuilder(), stream, &descriptor, nullptr) && descriptor.isObject() &&
        descriptor["env"].isString()) {
      environment = descriptor["env"].asString();
    }
  }
  std::string signedText;
  std::string error;
  if (!SignDescriptorText(text, table, environment, signedText, error)) throw Failure(name + ": " + error);
  if (const auto out = options.Optional("out")) {
    WriteNew(*out, signedText, 0644);
  } else {
    std::cout << signedText;
  }
  return kDone;
}

int Usage(const std::string& reason) {
  std::cerr << "nvsign: " << reason
            << "\nusage: nvsign key KEYFILE\n"
               "       nvsign cert --key KEYFILE --subject TEXT --out CERTFILE [--issuer-cert CERTFILE "
               "--issuer-key KEYFILE] [--not-before DAYS] [--not-after DAYS] [--code-signing] [--ca]\n"
               "       nvsign sign --key KEYFILE --cert CERTFILE [--chain CERTFILE]... [--extra CERTFILE]... FILE\n"
               "       nvsign deployment [--root CERTFILE]... [--revoke CERTFILE]... [--subject TEXT]... [--out FILE]\n"
               "       nvsign descriptor --keys KEYFILE [--env ENV] [--out FILE] DESCRIPTOR\n";
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  try {
    if (command == "key") return MakeKey(Parse(argc, argv, {}));
    if (command == "cert") return MakeCertificate(Parse(argc, argv, {"code-signing", "ca"}));
    if (command == "sign") return SignFile(Parse(argc, argv, {}));
    if (command == "deployment") return WriteDeployment(Parse(argc, argv, {}));
    if (command == "descriptor") return SignDescriptor(Parse(argc, argv, {}));
    return Usage("unknown command " + command);
  } catch (const UsageError& error) {
    return Usage(error.what());
  } catch (const std::exception& error) {
    std::cerr << "nvsign: " << error.what() << "\n";
    return kFailed;
  }
}
