// Finding files by a name pattern (ScanForFilenames), and telling whether a
// name matches a pattern or a list of masks: "*" stands for any run of
// characters and "?" for one, compared without regard to ASCII case. Only
// ASCII, on purpose: the patterns typed at the console and the masks
// configured are ASCII, and a fold that followed the global locale would
// match other names depending on which locale the program happened to set.
// The walk is bounded: at most kMaxScanFiles names and kMaxScanDepth folder
// levels, and a link is never followed, neither to a folder nor to a file, so
// a loop of links or a link out of the folder leads nowhere. UI thread or any
// other.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace Norvane::Estimating {

inline constexpr std::size_t kMaxScanFiles = 10000;
inline constexpr int kMaxScanDepth = 16;

// Whether `name` matches `pattern`.
bool matchesFilePattern(std::wstring_view pattern, std::wstring_view name);
// Whether `name` matches one of `masks` ("*.ZQP; *.XML": ';'-separated,
// blanks around each ignored); an empty list matches nothing.
bool matchesFileMasks(std::wstring_view name, std::wstring_view masks);

// The regular files of `folder` whose names match `pattern`, sorted by name,
// and, with `subfolders`, those of its folders after them, each folder's
// files before its subfolders'. A folder that cannot be read adds nothing.
std::vector<std::filesystem::path> scanForFilenames(const std::filesystem::path& folder, std::wstring_view pattern,
                                                    bool subfolders);

}  // namespace Norvane::Estimating
