// Platform layer of the host: the host heap that string storage lives on,
// the locale descriptor that set-up validation takes, and the file-system
// questions the modules ask of the platform.
#pragma once

#include <filesystem>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cadhost/kv_string.h"

// Blocks come from the host heap; `heap` is always null here. A failed
// allocation answers null.
void* kvHeapAlloc(void* heap, std::size_t bytes);
void kvHeapFree(void* heap, void* block);

// Number of host-heap blocks currently allocated, so tests can see that
// strings give back what they take.
std::size_t kvHeapBlocksInUse();

class KvLocale {
 public:
  explicit KvLocale(std::uint32_t localeId) : id_(localeId) {}
  std::uint32_t id() const { return id_; }

 private:
  std::uint32_t id_;
};

namespace PAL::FileSystem {

// The system's temporary folder: TMPDIR (then TMP, TEMP, TEMPDIR) when it
// names a folder, else /tmp; empty when that is not a folder.
KvString temp_directory_path();

// True for a path read from another machine over the network: a name of
// the UNC form (two separators, "//server/share/..." or
// "\\server\share\...", then a server name), a path on or below a
// folder set with setNetworkPathPrefixes, or a path on a network file
// system (NFS, SMB, AFS, Ceph, Coda, 9P). A relative path counts from the
// current folder; folders are matched on whole components after "." and
// ".." are resolved in the text. A path that does not exist is judged by
// its text alone. Any thread; the file-system type is asked of the system,
// which may wait for a server that does not answer.
bool isPathNetworkPath(const KvString& path);

// Folders that count as network shares beside those the file-system type
// reveals (a mount the system reports as local, or a test's folder);
// replaces the earlier list, an empty list removes them all. Any thread.
void setNetworkPathPrefixes(const std::vector<KvString>& prefixes);

// The path made absolute, with "." and ".." resolved in the text and no
// trailing separator; empty when the current folder cannot be had.
std::filesystem::path normalised(const std::filesystem::path& path);

}  // namespace PAL::FileSystem
