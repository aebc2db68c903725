// The job document's one reader and writer, shared by jobs, their backups,
// merging and item files: the members of a job, of an item (parts included)
// and of the other objects, with every bound that outside input must meet.
// Nothing here touches an open job; the callers decide what to do with what
// was read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "estimating/job.h"
#include "strict_json.h"

namespace Norvane::Estimating {

inline constexpr std::size_t kMaxJobBytes = std::size_t{16} << 20;
inline constexpr int kMaxJobDepth = 32;
// Items, parts at every depth included; and other objects, all kinds together.
inline constexpr std::size_t kMaxItems = 1000000;
inline constexpr std::size_t kMaxObjects = 1000000;
// Ids stay exactly representable as JSON numbers, so other readers agree on
// them, and the next id never overflows.
inline constexpr std::uint64_t kMaxItemId = std::uint64_t{1} << 53;

// How deep parts may nest below an item (a part of a part is depth 2), so
// that a job or an item file holding them stays within kMaxJobDepth.
inline constexpr int kMaxPartDepth = 14;

using ItemList = std::vector<std::unique_ptr<ItemStruct>>;
using ObjectLists = std::array<std::vector<std::wstring>, kJobObjectKinds>;

struct JobContent {
  JobInfo info;
  ItemList items;
  ObjectLists objects;
  std::uint64_t next_id = 1;
};

// How many items `item` stands for: itself and its parts at every depth;
// nothing when its parts nest deeper than kMaxPartDepth or count more than
// `limit`.
std::optional<std::size_t> ItemCount(const ItemStruct& item, std::size_t limit);

// Where an item stands, which decides the members it may have.
enum class ItemPlace {
  kJobItem,   // an item of a job: an id from 1 to kMaxItemId, unique in the job
  kJobPart,   // a part carried by an item of a job document: any id
  kItemFile,  // an item file's item or part: any id, no sub_items
};

// "member \"<prefix><name>\"", as every reason names a member.
std::string MemberText(std::string_view prefix, std::string_view name);

// The job document `root` read into `content`; false with `reason`. The
// format and version are checked first, so another kind of document is
// named as such.
bool ReadJobDocument(const Json::Value& root, JobContent& content, std::string& reason);
// The job as a document; nothing with `reason` for a job that could not be
// read back, since what cannot be read back must not be written.
std::optional<Json::Value> WriteJobDocument(const JobInfo& info, const ItemList& items, const ObjectLists& objects,
                                            std::string& reason);

// One item object at `prefix` ("items[3]."). `budget` counts down the items
// and parts that may still be read.
bool ReadItemObject(const Json::Value& value, const std::string& prefix, ItemPlace place, std::size_t& budget,
                    ItemStruct& item, std::string& reason);
std::optional<Json::Value> WriteItemObject(const ItemStruct& item, const std::string& prefix, ItemPlace place,
                                           std::size_t& budget, std::string& reason);
// Whether `root` has `format` and `version`; `reason` names what differs.
bool CheckFormat(const Json::Value& root, std::string_view format, int version, std::string& reason);
// An optional text member (absent reads as empty) and its writer.
bool ReadTextMember(const Json::Value& object, std::string_view prefix, std::string_view name, std::wstring& text,
                    std::string& reason);
bool WriteTextMember(Json::Value& object, const char* name, std::string_view prefix, const std::wstring& text,
                     std::string& reason);
// Refuses any member of `object` not in `known`.
bool OnlyKnownMembers(const Json::Value& object, std::string_view prefix, const std::vector<std::string_view>& known,
                      std::string& reason);
const Json::Value* FindMember(const Json::Value& object, std::string_view name);

// --- Files --------------------------------------------------------------------

// kOk for a regular file at `file` itself (no symbolic link), kNotFound when
// there is nothing.
JobStatus ExamineJobFile(const std::filesystem::path& file, std::string& reason);
// The status of a job file that could not be examined or opened with `error`.
JobStatus OpenFailure(int error, std::string& reason);
// The bytes of `file`, a regular file of at most `max_bytes`, opened without
// following a link.
JobStatus ReadBoundedFile(const std::filesystem::path& file, std::size_t max_bytes, std::string& bytes,
                          std::string& reason);
// `bytes` parsed as a document nested at most `max_depth` deep and read by
// `read`; kInvalid with "not a <what> this program can read (...)".
template <typename Read>
JobStatus ParseDocument(std::string_view bytes, int max_depth, const char* what, std::string& reason, Read&& read);
// The job file `file`, examined, read and checked, its lock neither taken
// nor needed; a file that is no job this program can read says so first.
JobStatus ReadJobContent(const std::filesystem::path& file, JobContent& content, std::string& reason);
// `document` as a line of at most `max_bytes`; nothing with `reason`.
std::optional<std::string> DocumentBytes(const Json::Value& document, std::size_t max_bytes, std::string& reason);
// A path as a document's text; nothing for a path that is not UTF-8.
std::optional<std::string> PathText(const std::filesystem::path& path);

template <typename Read>
JobStatus ParseDocument(std::string_view bytes, int max_depth, const char* what, std::string& reason, Read&& read) {
  Json::Value root;
  if (ParseStrictJson(bytes, max_depth, root, reason) && read(root)) return JobStatus::kOk;
  reason = std::string("not a ") + what + " this program can read (" + reason + ")";
  return JobStatus::kInvalid;
}

}  // namespace Norvane::Estimating
