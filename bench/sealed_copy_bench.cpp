// What verifying a program from its sealed copy costs against verifying the
// file in place: for programs of several sizes, the time to copy the file
// into its sealed copy and the time to verify it, one phase line each (see
// bench_phase.h). The file is read once before timing, so both read it from
// memory. Usage: sealed_copy_bench FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_phase.h"
#include "testkit/test_signing.h"
#include "win/code_signature.h"
#include "win/sealed_copy.h"
#include "win/unique_fd.h"

namespace {

namespace fs = std::filesystem;
namespace W = Norvane::Win;

void Measure(const fs::path& folder, std::size_t megabytes, const test_signing::Identity& signer,
             const test_signing::Identity& root) {
  const fs::path program = folder / ("program-" + std::to_string(megabytes) + "MB");
  std::ofstream(program, std::ios::binary) << test_signing::Signed(std::string(megabytes << 20, 'x'), signer, root);
  W::SigningSettings settings;
  settings.trustedRoots.push_back(root.certificate.publicKey);
  const std::string label = std::to_string(megabytes) + " MB";
  { const W::UniqueFd warm = W::OpenSealedCopy(program.c_str()); }

  // The phases keep the names' pointers until they report.
  const std::string inPlaceName = "verify in place, " + label;
  const std::string copyName = "sealed copy, " + label;
  const std::string verifyCopyName = "verify the sealed copy, " + label;
  bench::Phase inPlace(inPlaceName.c_str(), "files");
  const W::UniqueFd file = W::OpenRegularFileForReading(program.c_str());
  const bool verifiedInPlace = W::VerifyFileSignature(file.get(), settings, test_signing::Now()).result == W::S_OK;
  inPlace.report(verifiedInPlace ? 1 : 0);

  bench::Phase copy(copyName.c_str(), "files");
  const W::UniqueFd sealed = W::OpenSealedCopy(program.c_str());
  copy.report(sealed ? 1 : 0);

  bench::Phase verifyCopy(verifyCopyName.c_str(), "files");
  const bool verified = W::VerifyFileSignature(sealed.get(), settings, test_signing::Now()).result == W::S_OK;
  verifyCopy.report(verified ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const test_signing::Identity root = test_signing::Make("Bench Root", false, nullptr);
  const test_signing::Identity signer = test_signing::Make("CN=Norvane Inc", true, &root);
  for (const std::size_t megabytes : {1, 8, 64, 256}) Measure(argv[1], megabytes, signer, root);
  return 0;
}
