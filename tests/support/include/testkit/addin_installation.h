// An add-in installation made for a test: the folder "AddIns" of a program
// folder with its manifest and library copies signed, at test time, under a
// root the deployment trusts, or left unsigned, signed under another root,
// changed after signing, or signed by a signer the deployment does not name.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/test_signing.h"

namespace testkit {

// The lines the test add-ins recorded (NORVANE_TEST_ADDIN_RECORD), in order.
inline std::vector<std::string> RecordedLines(const std::filesystem::path& record) {
  std::vector<std::string> lines;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

enum class AddinSigning { kTrusted, kUnsigned, kOtherRoot, kTampered, kUnnamedSigner };

class AddinInstallation {
 public:
  static constexpr char kSigner[] = "CN=Norvane Test Add-ins";

  explicit AddinInstallation(std::filesystem::path program_folder)
      : folder_(std::move(program_folder) / "AddIns"),
        root_(test_signing::Make("CN=Test Root", false, nullptr)),
        other_root_(test_signing::Make("CN=Other Root", false, nullptr)),
        signer_(test_signing::Make(kSigner, true, &root_)),
        unnamed_signer_(test_signing::Make("CN=Someone Else", true, &root_)),
        foreign_signer_(test_signing::Make(kSigner, true, &other_root_)) {
    std::filesystem::create_directories(folder_);
  }

  // The deployment text: trusts the test root, names the test signer.
  std::string deployment() const { return test_signing::Deployment(root_, {kSigner}); }

  // Copies `built` to "<name>/lib<name>.so", signed as asked, with `icon`
  // (a PNG) beside it when given, and lists it in the manifest; its path.
  std::filesystem::path add(const std::string& name, const std::filesystem::path& built, AddinSigning signing,
                            const std::filesystem::path& icon = {}) {
    const std::filesystem::path library = folder_ / name / ("lib" + name + ".so");
    std::filesystem::create_directories(library.parent_path());
    std::ofstream(library, std::ios::binary) << Signed(ReadAll(built), signing);
    if (!icon.empty()) std::filesystem::copy_file(icon, library.parent_path() / ("lib" + name + ".png"));
    entries_.push_back({name, name + "/lib" + name + ".so"});
    writeManifest();
    return library;
  }

  // A manifest entry as it is, for manifests that break the rules.
  void list(const std::string& name, const std::string& library) {
    entries_.push_back({name, library});
    writeManifest();
  }

  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct Entry {
    std::string name;
    std::string library;
  };

  static std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string Signed(const std::string& content, AddinSigning signing) const {
    switch (signing) {
      case AddinSigning::kTrusted:
        return test_signing::Signed(content, signer_, root_);
      case AddinSigning::kUnsigned:
        return content;
      case AddinSigning::kOtherRoot:
        return test_signing::Signed(content, foreign_signer_, other_root_);
      case AddinSigning::kUnnamedSigner:
        return test_signing::Signed(content, unnamed_signer_, root_);
      case AddinSigning::kTampered: {
        std::string changed = test_signing::Signed(content, signer_, root_);
        changed[changed.size() / 3] ^= 0x01;
        return changed;
      }
    }
    return content;
  }

  void writeManifest() const {
    std::string text = R"({"addins": [)";
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      text += (i == 0 ? "" : ", ") + std::string(R"({"name": ")") + entries_[i].name + R"(", "library": ")" +
              entries_[i].library + R"("})";
    }
    std::ofstream(folder_ / "addins.json") << text << "]}";
  }

  std::filesystem::path folder_;
  test_signing::Identity root_;
  test_signing::Identity other_root_;
  test_signing::Identity signer_;
  test_signing::Identity unnamed_signer_;
  test_signing::Identity foreign_signer_;
  std::vector<Entry> entries_;
};

}  // namespace testkit
