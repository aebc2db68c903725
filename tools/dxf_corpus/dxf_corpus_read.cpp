// Reads one drawing with the CAD host and says how it went, for the corpus
// driver (dxf_corpus.py), which runs it in a child process per drawing so a
// crash or a hang of the reader is seen rather than suffered.
//
// Usage: dxf-corpus-read DRAWING [SAVED]
// Prints "read" or "refused: STATUS", then the release the host took from
// the file (an $ACADVER code, or "unknown"), then the database's file
// message, verbatim, to the end. With SAVED, a drawing read is also saved
// there (as the newest release), for an outside judge to audit, and the
// first line says "read, saved" or "read, not saved: REASON". Exit status 0
// when it printed that (a refusal included), 2 for wrong arguments.
#include <cstdio>
#include <string>
#include <string_view>

#include "cadhost/cadhost.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DRAWING [SAVED]\n", argv[0]);
    return 2;
  }
  KvDbHostApplicationServices services;
  kvdbSetHostApplicationServices(&services);
  std::string outcome;
  std::string release = "unknown";
  std::string message;
  {
    KvDbDatabase database(false);
    // A throw out of the reader is a fault of its own, left to end the
    // process so the driver lists it as a crash.
    const Kv::ErrorStatus status = database.readDwgFile(kvStringFromUtf8(argv[1]).text());
    outcome = status == Kv::eOk ? "read" : "refused: " + kvStringToUtf8(Kv::errorStatusText(status));
    // The host's release codes name only the releases it saves; the driver
    // scans the file's header for the others.
    const std::string_view acadver = KvDbDatabase::acadVer(database.originalFileVersion());
    if (status == Kv::eOk && !acadver.empty()) release = acadver;
    message = kvStringToUtf8(database.lastFileMessage());
    if (status == Kv::eOk && argc == 3) {
      const Kv::ErrorStatus saved =
          database.saveAs(kvStringFromUtf8(argv[2]).text(), false, KvDb::kDwgNewest, nullptr);
      outcome += saved == Kv::eOk ? ", saved" : ", not saved: " + kvStringToUtf8(database.lastFileMessage());
    }
  }
  kvdbSetHostApplicationServices(nullptr);
  std::printf("%s\n%s\n%s", outcome.c_str(), release.c_str(), message.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
