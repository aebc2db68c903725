// The kinds of file the estimating layer reads and writes, told apart by
// their extensions, and link files: a small UTF-8 text file whose first line
// names another file, so a folder of item files can offer an item that lives
// elsewhere.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Norvane::Estimating {

inline constexpr std::wstring_view kFamilyJobExt = L".zqj";
inline constexpr std::wstring_view kEstimatingJobExt = L".tkj";
inline constexpr std::wstring_view kJobTemplateExt = L".zqt";
inline constexpr std::wstring_view kRejectedJobExt = L".rej";
inline constexpr std::wstring_view kItemFileExt = L".zqi";
inline constexpr std::wstring_view kLinkFileExt = L".lnk";
// A job's backup in the backup folder (MerrowJob::backupJob).
inline constexpr std::wstring_view kBackupJobExt = L".zqb";

// Every extension a job file may have; a new job's name is free only when
// none of them is taken.
inline constexpr std::array<std::wstring_view, 4> kJobFileExts = {kFamilyJobExt, kEstimatingJobExt, kJobTemplateExt,
                                                                  kRejectedJobExt};

// MatchFileExt: whether `file`'s extension is `ext` (with its dot), without
// regard to ASCII case: "A.ZQJ" matches ".zqj". A name without an extension
// matches only an empty `ext`.
bool matchFileExt(const std::filesystem::path& file, std::wstring_view ext);

// `file` with its extension replaced by `ext` (with its dot; empty removes
// it): "a/JOB1.zqj" with ".zqb" is "a/JOB1.zqb".
std::filesystem::path replaceFileExt(const std::filesystem::path& file, std::wstring_view ext);

// The template a job type starts from: 1 "BLANK.ZQJ", 2 "TAKEOFF.ZQJ",
// 257 "BLANK.TKJ", 258 "TAKEOFF.TKJ"; empty for any other type.
std::wstring jobTypeFileName(int job_type);
// Whether `job_type` is one of the four above.
bool isKnownJobType(int job_type);

// A link file is read only up to this size; a larger one is not a link.
inline constexpr std::size_t kMaxLinkFileBytes = 4096;

// The file the link file `link` names: its first line (UTF-8, an optional
// byte-order mark, LF or CR LF), made absolute against the link's folder
// when relative, lexically normal. Nothing, with `error` naming the link and
// the reason, when the link is not a regular file of at most
// kMaxLinkFileBytes, its first line is empty or not UTF-8, or the target does
// not exist. Links are not followed further: a target that is itself a link
// file is answered as it is.
std::optional<std::filesystem::path> resolveLinkFile(const std::filesystem::path& link, std::string& error);

}  // namespace Norvane::Estimating
