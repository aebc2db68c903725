/*
 * Turns a JSON document into a job's information, items and other object lists, and back again,
 * and opens the files that hold such documents. Loading goes from ReadJobContent through a file
 * check, a bounded read and a strict parse to ReadJobDocument; saving builds a Json::Value that
 * DocumentBytes makes into one line. Both directions share the same member tables and limits, and
 * an item budget passed by reference is counted down through the whole recursion. A failing read
 * or write step puts its message in `reason` and stops, so the content may be partly filled after
 * a refusal.
 */
#include "job_document.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <span>
#include <system_error>
#include <unordered_set>

#include "decimal_text.h"
#include "estimating/job_files.h"
#include "strict_json.h"
#include "win/bounded_read.h"
#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

constexpr char kJobFormat[] = "costra-job";
// Compared for equality on reading, so a document of version 2 is refused whole rather than read
// in part.
constexpr int kJobVersion = 1;

// The numbers and flags of an item and of a job's information: one table per
// owner drives reading, writing and the list of known members. A member at
// its default value is not written, so documents stay as small as before
// these members were known.
template <typename Owner>
struct IntMember {
  std::string_view name;
  int Owner::*field;
  // Both bounds are inclusive and are tested on reading and on writing, so a value outside them
  // can neither come from a document nor go into one.
  int min;
  int max;
};
template <typename Owner>
struct BoolMember {
  std::string_view name;
  bool Owner::*field;
};
template <typename Owner>
struct RealMember {
  std::string_view name;
  double Owner::*field;
};

// A row from INT_MIN to INT_MAX takes whatever isInt() accepts; the rows that start at 0 also
// refuse negatives, so a nested_parts of -1 ends with the message from RangeText.
constexpr IntMember<ItemStruct> kItemInts[] = {
    {"add_flag", &ItemStruct::add_flag, INT_MIN, INT_MAX},
    {"takeoff_dialog_flag", &ItemStruct::takeoff_dialog_flag, INT_MIN, INT_MAX},
    {"nested_parts", &ItemStruct::nested_parts, 0, static_cast<int>(kMaxItems)},
    {"pattern_number", &ItemStruct::pattern_number, 0, INT_MAX},
};
constexpr BoolMember<ItemStruct> kItemBools[] = {
    {"has_pattern", &ItemStruct::has_pattern},
    {"catalogue", &ItemStruct::catalogue},
};
constexpr RealMember<ItemStruct> kItemReals[] = {
    {"quantity", &ItemStruct::quantity},
    {"unit_rate", &ItemStruct::unit_rate},
    {"cost", &ItemStruct::cost},
};
// The range is only a first sieve for job_type: 3 passes here and is then refused by ReadInfo or
// WriteJobDocument, because kJobTypeFiles has no row for it.
constexpr IntMember<JobInfo> kInfoInts[] = {
    {"kind", &JobInfo::kind, kOrdinaryJob, kJobToRedevelop},
    {"job_type", &JobInfo::job_type, 0, INT_MAX},  // and a known type: isKnownJobType
    {"estimate_number", &JobInfo::estimate_number, 0, INT_MAX},
};
constexpr BoolMember<JobInfo> kInfoBools[] = {
    {"estimating", &JobInfo::estimating},
};

// The other objects' lists, in JobObjectKind's order.
constexpr std::string_view kObjectListNames[kJobObjectKinds] = {
    "objects", "schematics", "dimensions", "shells", "zones", "frame_layouts", "service_lines"};

// The two failures are kept apart so that ReadTextMember can word them differently; ReadObjects
// gives one message for both.
enum class TextRead { kText, kNotText, kNotUtf8 };

// Takes the text by its begin and end pointers, so a zero character inside it does not cut it
// short. `text` is assigned only on success and keeps its former value after either failure.
TextRead DecodeText(const Json::Value& value, std::wstring& text) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.isString() || !value.getString(&begin, &end)) return TextRead::kNotText;
  std::optional<std::wstring> decoded =
      Text::Utf8ToWide(std::string_view(begin, static_cast<std::size_t>(end - begin)));
  if (!decoded) return TextRead::kNotUtf8;
  text = std::move(*decoded);
  return TextRead::kText;
}

// An owner's members of the three kinds.
template <typename Owner>
struct NumberMembers {
  // Views of the tables, not copies, so the arrays behind them must live as long as this object;
  // the constexpr tables above do.
  std::span<const IntMember<Owner>> ints;
  std::span<const BoolMember<Owner>> bools;
  std::span<const RealMember<Owner>> reals;
};

constexpr NumberMembers<ItemStruct> kItemNumbers{kItemInts, kItemBools, kItemReals};
// A job's information has no real members: its third span is empty and the loops over reals do
// nothing.
constexpr NumberMembers<JobInfo> kInfoNumbers{kInfoInts, kInfoBools, {}};

// Adds the table names to the hand-written ones. Without this, OnlyKnownMembers would refuse a
// document holding a member that WriteNumbers had just written.
template <typename Owner>
void AddNames(std::vector<std::string_view>& names, const NumberMembers<Owner>& members) {
  for (const auto& member : members.ints) names.push_back(member.name);
  for (const auto& member : members.bools) names.push_back(member.name);
  for (const auto& member : members.reals) names.push_back(member.name);
}

template <typename Owner>
std::string RangeText(std::string_view prefix, const IntMember<Owner>& member) {
  return MemberText(prefix, member.name) + " is not a whole number from " + decimalText(member.min) + " to " +
         decimalText(member.max);
}

// An absent member leaves its field as it is, so `owner` must start out with its defaults:
// WriteNumbers omits members at their defaults and counts on that. Reading stops at the first bad
// member, with the earlier fields already set.
template <typename Owner>
bool ReadNumbers(const Json::Value& object, std::string_view prefix, const NumberMembers<Owner>& members,
                 Owner& owner, std::string& reason) {
  for (const auto& member : members.ints) {
    const Json::Value* value = FindMember(object, member.name);
    if (value == nullptr) continue;
    // isInt() has to come before asInt(), which fails on a value that does not fit an int.
    // JsonCpp's isInt() also accepts a real without a fraction, such as 3.0.
    if (!value->isInt() || value->asInt() < member.min || value->asInt() > member.max) {
      reason = RangeText(prefix, member);
      return false;
    }
    owner.*member.field = value->asInt();
  }
  for (const auto& member : members.bools) {
    const Json::Value* value = FindMember(object, member.name);
    if (value == nullptr) continue;
    if (!value->isBool()) {
      reason = MemberText(prefix, member.name) + " is not true or false";
      return false;
    }
    owner.*member.field = value->asBool();
  }
  for (const auto& member : members.reals) {
    const Json::Value* value = FindMember(object, member.name);
    if (value == nullptr) continue;
    // Whole numbers count as numeric too, so a quantity given as 3 is read as 3.0.
    if (!value->isNumeric() || !std::isfinite(value->asDouble())) {
      reason = MemberText(prefix, member.name) + " is not a finite number";
      return false;
    }
    owner.*member.field = value->asDouble();
  }
  return true;
}

// The mirror of ReadNumbers: the same bounds are applied before a value is stored, so the numbers
// written here pass the reader's checks.
template <typename Owner>
bool WriteNumbers(Json::Value& object, std::string_view prefix, const NumberMembers<Owner>& members,
                  const Owner& owner, std::string& reason) {
  // Values are compared with a freshly made owner, not with zero, so a member whose default is
  // something else still survives a round trip: it is left out exactly when a new owner would hold
  // it anyway.
  const Owner defaults{};
  for (const auto& member : members.ints) {
    const int value = owner.*member.field;
    if (value < member.min || value > member.max) {
      reason = RangeText(prefix, member);
      return false;
    }
    if (value != defaults.*member.field) object[std::string(member.name)] = value;
  }
  for (const auto& member : members.bools)
    if (owner.*member.field != defaults.*member.field) object[std::string(member.name)] = owner.*member.field;
  for (const auto& member : members.reals) {
    const double value = owner.*member.field;
    // JSON has no notation for NaN or infinity, so such a value fails the whole write.
    if (!std::isfinite(value)) {
      reason = MemberText(prefix, member.name) + " is not a finite number";
      return false;
    }
    if (value != defaults.*member.field) object[std::string(member.name)] = value;
  }
  return true;
}

// Each list is built on first use and then kept. The item file's list lacks sub_items, so
// OnlyKnownMembers refuses an item that has it there instead of passing over it.
const std::vector<std::string_view>& ItemMembers(ItemPlace place) {
  static const std::vector<std::string_view> in_jobs = [] {
    std::vector<std::string_view> names = {"id", "code", "description", "sub_items", "parts"};
    AddNames(names, kItemNumbers);
    return names;
  }();
  static const std::vector<std::string_view> in_files = [] {
    std::vector<std::string_view> names = {"id", "code", "description", "parts"};
    AddNames(names, kItemNumbers);
    return names;
  }();
  return place == ItemPlace::kItemFile ? in_files : in_jobs;
}

// Covers the top level only; the names inside items and inside objects are checked by
// ReadItemObject and ReadObjects.
const std::vector<std::string_view>& JobMembers() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> list = {"format", "version", "description1", "description2", "items", "objects"};
    AddNames(list, kInfoNumbers);
    return list;
  }();
  return names;
}

// Names the top-level list even when a nested part ran over the limit, because the budget is
// counted across all depths.
std::string TooManyItems() {
  return MemberText("", "items") + " and their parts are more than " + decimalText(kMaxItems) + " items";
}

// With prefix "items[3].", list "parts" and index 2 this gives "items[3].parts[2].". The closing
// dot lets MemberText append a member name directly.
std::string ItemPrefix(std::string_view prefix, std::string_view list, std::size_t index) {
  return std::string(prefix) + std::string(list) + "[" + decimalText(index) + "].";
}

// An item of a job must have an id from 1 up. A part, or an item file's item, may hold 0 or have
// no id at all, in which case item.id is left alone.
bool ReadId(const Json::Value& value, const std::string& prefix, ItemPlace place, ItemStruct& item,
            std::string& reason) {
  const Json::Value* id = FindMember(value, "id");
  const bool required = place == ItemPlace::kJobItem;
  if (id == nullptr && !required) return true;
  const std::uint64_t lowest = required ? 1 : 0;
  // The null test must stay first: a missing id gets this far only when it is required. isUInt64()
  // turns away negatives, fractions and texts before asUInt64() is called.
  if (id == nullptr || !id->isUInt64() || id->asUInt64() < lowest || id->asUInt64() > kMaxItemId) {
    reason = MemberText(prefix, "id") + " is not a whole number from " + decimalText(lowest) + " to " +
             decimalText(kMaxItemId);
    return false;
  }
  item.id = id->asUInt64();
  return true;
}

// Checks the range of each id only; the ids are neither looked up among the job's items nor
// compared for repeats. For an item file the member has already been refused, so nothing is found
// here.
bool ReadSubItems(const Json::Value& value, const std::string& prefix, ItemStruct& item, std::string& reason) {
  const Json::Value* list = FindMember(value, "sub_items");
  if (list == nullptr) return true;
  if (!list->isArray() || list->size() > kMaxItems) {
    reason = MemberText(prefix, "sub_items") + " is not a list of at most " + decimalText(kMaxItems) + " ids";
    return false;
  }
  item.sub_items.reserve(list->size());
  for (Json::ArrayIndex index = 0; index < list->size(); ++index) {
    const Json::Value& id = (*list)[index];
    if (!id.isUInt64() || id.asUInt64() == 0 || id.asUInt64() > kMaxItemId) {
      reason = MemberText(prefix, "sub_items[" + decimalText(index) + "]") + " is not a whole number from 1 to " +
               decimalText(kMaxItemId);
      return false;
    }
    item.sub_items.push_back(id.asUInt64());
  }
  return true;
}

// Calls back into ReadItemObject for each part. No depth is counted on this side: on the way from
// ReadJobContent, the parser has been given kMaxJobDepth beforehand.
bool ReadParts(const Json::Value& value, const std::string& prefix, ItemPlace place, std::size_t& budget,
               ItemStruct& item, std::string& reason) {
  const Json::Value* list = FindMember(value, "parts");
  if (list == nullptr) return true;
  if (!list->isArray()) {
    reason = MemberText(prefix, "parts") + " is not a list";
    return false;
  }
  // Tested before the resize below, so a list longer than the remaining budget is refused before
  // its parts are allocated. The budget itself goes down one by one in ReadItemObject.
  if (list->size() > budget) {
    reason = TooManyItems();
    return false;
  }
  // Below a job's item every part is a kJobPart, however deep, and so needs no id; in an item file
  // the parts keep kItemFile and with it the shorter member list.
  const ItemPlace part_place = place == ItemPlace::kItemFile ? ItemPlace::kItemFile : ItemPlace::kJobPart;
  item.parts.resize(list->size());
  for (Json::ArrayIndex index = 0; index < list->size(); ++index)
    if (!ReadItemObject((*list)[index], ItemPrefix(prefix, "parts", index), part_place, budget, item.parts[index],
                        reason))
      return false;
  return true;
}

bool ReadInfo(const Json::Value& root, JobInfo& info, std::string& reason) {
  if (!ReadTextMember(root, "", "description1", info.description1, reason) ||
      !ReadTextMember(root, "", "description2", info.description2, reason) ||
      !ReadNumbers(root, "", kInfoNumbers, info, reason))
    return false;
  // 0 is let through first because isKnownJobType(0) is false. The numbers in the message repeat
  // kJobTypeFiles by hand, so a new row there needs new wording here and in WriteJobDocument.
  if (info.job_type != 0 && !isKnownJobType(info.job_type)) {
    reason = MemberText("", "job_type") + " is not 0, 1, 2, 257 or 258";
    return false;
  }
  return true;
}

bool ReadItems(const Json::Value& root, JobContent& content, std::string& reason) {
  const Json::Value* items = FindMember(root, "items");
  if (items == nullptr) return true;
  if (!items->isArray()) {
    reason = MemberText("", "items") + " is not a list";
    return false;
  }
  // One budget serves the whole list and every part below it: an item with two parts uses 3 of the
  // 1000000.
  std::size_t budget = kMaxItems;
  if (items->size() > budget) {
    reason = TooManyItems();
    return false;
  }
  // Holds the ids of top-level items only, so a part may carry the same id as an item or as
  // another part.
  std::unordered_set<std::uint64_t> ids;
  for (Json::ArrayIndex index = 0; index < items->size(); ++index) {
    const std::string prefix = ItemPrefix("", "items", index);
    auto item = std::make_unique<ItemStruct>();
    if (!ReadItemObject((*items)[index], prefix, ItemPlace::kJobItem, budget, *item, reason)) return false;
    if (!ids.insert(item->id).second) {
      reason = MemberText(prefix, "id") + " repeats id " + decimalText(item->id);
      return false;
    }
    // Ends one above the largest item id: ids 7 and 3 give 8, and without items the initial 1
    // stays. Since ReadId allows at most 2^53, the addition cannot overflow.
    content.next_id = std::max(content.next_id, item->id + 1);
    content.items.push_back(std::move(item));
  }
  return true;
}

bool ReadObjects(const Json::Value& root, ObjectLists& objects, std::string& reason) {
  const Json::Value* lists = FindMember(root, "objects");
  if (lists == nullptr) return true;
  if (!lists->isObject()) {
    reason = MemberText("", "objects") + " is not an object";
    return false;
  }
  const std::vector<std::string_view> known(std::begin(kObjectListNames), std::end(kObjectListNames));
  if (!OnlyKnownMembers(*lists, "objects.", known, reason)) return false;
  // Shared by all the kinds: after 400000 objects and 600000 schematics nothing is left, and the
  // next list with an entry in it is refused.
  std::size_t budget = kMaxObjects;
  for (std::size_t kind = 0; kind < kJobObjectKinds; ++kind) {
    const Json::Value* list = FindMember(*lists, kObjectListNames[kind]);
    if (list == nullptr) continue;
    const std::string name = "objects." + std::string(kObjectListNames[kind]);
    // The size is compared with what is left before it is subtracted, which keeps the unsigned
    // budget from wrapping below zero.
    if (!list->isArray() || list->size() > budget) {
      reason = MemberText("", name) + " is not a list, or the objects are more than " + decimalText(kMaxObjects);
      return false;
    }
    budget -= list->size();
    objects[kind].resize(list->size());
    for (Json::ArrayIndex index = 0; index < list->size(); ++index) {
      if (DecodeText((*list)[index], objects[kind][index]) != TextRead::kText) {
        reason = MemberText("", name + "[" + decimalText(index) + "]") + " is not a UTF-8 text";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::string MemberText(std::string_view prefix, std::string_view name) {
  return "member \"" + std::string(prefix) + std::string(name) + "\"";
}

// Passes the name by begin and end, so it needs no terminating zero. Gives null for an absent
// member. JsonCpp's find() expects an object or null, which is why the callers test isObject()
// first; the result points into `object` and lives no longer than it.
const Json::Value* FindMember(const Json::Value& object, std::string_view name) {
  return object.find(name.data(), name.data() + name.size());
}

// Reports a misspelt member such as "quantty", which would otherwise count as absent and silently
// leave the quantity at its default.
bool OnlyKnownMembers(const Json::Value& object, std::string_view prefix, const std::vector<std::string_view>& known,
                      std::string& reason) {
  for (auto member = object.begin(); member != object.end(); ++member) {
    const std::string name = member.name();
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      reason = "unknown " + MemberText(prefix, name);
      return false;
    }
  }
  return true;
}

bool ReadTextMember(const Json::Value& object, std::string_view prefix, std::string_view name, std::wstring& text,
                    std::string& reason) {
  const Json::Value* value = FindMember(object, name);
  // `text` is not cleared here, so an absent member reads as empty only if the caller passes a
  // text that is still empty.
  if (value == nullptr) return true;
  switch (DecodeText(*value, text)) {
    case TextRead::kText:
      return true;
    case TextRead::kNotText:
      reason = MemberText(prefix, name) + " is not a text";
      return false;
    case TextRead::kNotUtf8:
      break;
  }
  reason = MemberText(prefix, name) + " is not valid UTF-8";
  return false;
}

// Unlike a number at its default, an empty text is written, as "". `name` is a zero-terminated
// string because it indexes the object directly.
bool WriteTextMember(Json::Value& object, const char* name, std::string_view prefix, const std::wstring& text,
                     std::string& reason) {
  const std::optional<std::string> utf8 = Text::WideToUtf8(text);
  if (!utf8) {
    reason = MemberText(prefix, name) + " holds text that is not Unicode";
    return false;
  }
  object[name] = *utf8;
  return true;
}

bool CheckFormat(const Json::Value& root, std::string_view format, int version, std::string& reason) {
  if (!root.isObject()) {
    reason = "the document is not a JSON object";
    return false;
  }
  const Json::Value* found = FindMember(root, "format");
  // isString() is needed because asString() would also turn a number or a boolean into text.
  if (found == nullptr || !found->isString() || found->asString() != format) {
    reason = MemberText("", "format") + " is not \"" + std::string(format) + "\"";
    return false;
  }
  const Json::Value* number = FindMember(root, "version");
  if (number == nullptr || !number->isInt() || number->asInt() != version) {
    reason = MemberText("", "version") + " is not " + decimalText(version);
    return false;
  }
  return true;
}

bool ReadItemObject(const Json::Value& value, const std::string& prefix, ItemPlace place, std::size_t& budget,
                    ItemStruct& item, std::string& reason) {
  if (!value.isObject()) {
    // Cuts off the prefix's closing dot, so that "items[3]." names the item itself as "items[3]".
    reason = "\"" + prefix.substr(0, prefix.size() - 1) + "\" is not an object";
    return false;
  }
  // The size check on a list cannot foresee the parts inside it. With a budget of 3 and a list of
  // two items, the first of which has two parts, that first item uses all 3 and the second is
  // refused here.
  if (budget == 0) {
    reason = TooManyItems();
    return false;
  }
  --budget;
  // The chain stops at the first failure, whose reason is the one reported. Unknown members come
  // first, and parts last, so an item's own members are checked before any budget goes to its
  // parts.
  return OnlyKnownMembers(value, prefix, ItemMembers(place), reason) && ReadId(value, prefix, place, item, reason) &&
         ReadTextMember(value, prefix, "code", item.code, reason) &&
         ReadTextMember(value, prefix, "description", item.description, reason) &&
         ReadNumbers(value, prefix, kItemNumbers, item, reason) && ReadSubItems(value, prefix, item, reason) &&
         ReadParts(value, prefix, place, budget, item, reason);
}

namespace {

// The writing side of ReadItemObject, with the same budget rule. It also counts the depth, 0 for
// the item itself, since no parser limits the nesting here.
std::optional<Json::Value> WriteItem(const ItemStruct& item, const std::string& prefix, ItemPlace place, int depth,
                                     std::size_t& budget, std::string& reason) {
  if (budget == 0) {
    reason = TooManyItems();
    return std::nullopt;
  }
  // Counting the root object as level 1, the items list is level 2, an item 3 and a part at depth
  // n is 3 + 2n. Depth 14 gives 31, and that part's own sub_items list makes 32, which is
  // kMaxJobDepth.
  if (depth > kMaxPartDepth) {
    reason = MemberText(prefix, "parts") + " nest more than " + decimalText(kMaxPartDepth) + " deep";
    return std::nullopt;
  }
  --budget;
  Json::Value entry(Json::objectValue);
  // An item file's ids would mean nothing in the job it is added to.
  const bool id_written = place == ItemPlace::kJobItem || (place == ItemPlace::kJobPart && item.id != 0);
  // Tested wherever the item stands, so an id above the limit fails in an item file too, although
  // it would not be written there. An id of 0 is an error only for an item of a job.
  if (item.id > kMaxItemId || (place == ItemPlace::kJobItem && item.id == 0)) {
    reason = MemberText(prefix, "id") + " is not a whole number up to " + decimalText(kMaxItemId);
    return std::nullopt;
  }
  // A part with id 0 gets no id member, which ReadId accepts for a part.
  if (id_written) entry["id"] = Json::UInt64{item.id};
  if (!WriteTextMember(entry, "code", prefix, item.code, reason) ||
      !WriteTextMember(entry, "description", prefix, item.description, reason) ||
      !WriteNumbers(entry, prefix, kItemNumbers, item, reason))
    return std::nullopt;
  // For an item file the sub-items are left out without an error, because ReadItemObject would
  // refuse the member there.
  if (!item.sub_items.empty() && place != ItemPlace::kItemFile) {
    Json::Value& ids = entry["sub_items"] = Json::Value(Json::arrayValue);
    for (const std::uint64_t id : item.sub_items) {
      if (id == 0 || id > kMaxItemId) {
        reason = MemberText(prefix, "sub_items") + " holds an id out of range";
        return std::nullopt;
      }
      ids.append(Json::UInt64{id});
    }
  }
  if (!item.parts.empty()) {
    const ItemPlace part_place = place == ItemPlace::kItemFile ? ItemPlace::kItemFile : ItemPlace::kJobPart;
    Json::Value& parts = entry["parts"] = Json::Value(Json::arrayValue);
    for (std::size_t index = 0; index < item.parts.size(); ++index) {
      std::optional<Json::Value> part =
          WriteItem(item.parts[index], ItemPrefix(prefix, "parts", index), part_place, depth + 1, budget, reason);
      if (!part) return std::nullopt;
      parts.append(std::move(*part));
    }
  }
  return entry;
}

// Each part gets only what is left of the limit, so `count` never passes it and the subtraction
// cannot wrap. An item with two plain parts and limit 2 gives the first part 1 and the second 0,
// hence nothing; limit 3 gives 3.
std::optional<std::size_t> CountItems(const ItemStruct& item, int depth, std::size_t limit) {
  if (depth > kMaxPartDepth || limit == 0) return std::nullopt;
  std::size_t count = 1;
  for (const ItemStruct& part : item.parts) {
    const std::optional<std::size_t> below = CountItems(part, depth + 1, limit - count);
    if (!below) return std::nullopt;
    count += *below;
  }
  return count;
}

}  // namespace

std::optional<std::size_t> ItemCount(const ItemStruct& item, std::size_t limit) { return CountItems(item, 0, limit); }

std::optional<Json::Value> WriteItemObject(const ItemStruct& item, const std::string& prefix, ItemPlace place,
                                           std::size_t& budget, std::string& reason) {
  return WriteItem(item, prefix, place, 0, budget, reason);
}

// CheckFormat must run first: besides naming a foreign document, it establishes that `root` is an
// object, which the later steps rely on when they look up members.
bool ReadJobDocument(const Json::Value& root, JobContent& content, std::string& reason) {
  return CheckFormat(root, kJobFormat, kJobVersion, reason) && OnlyKnownMembers(root, "", JobMembers(), reason) &&
         ReadInfo(root, content.info, reason) && ReadItems(root, content, reason) &&
         ReadObjects(root, content.objects, reason);
}

std::optional<Json::Value> WriteJobDocument(const JobInfo& info, const ItemList& items, const ObjectLists& objects,
                                            std::string& reason) {
  Json::Value root(Json::objectValue);
  root["format"] = kJobFormat;
  root["version"] = kJobVersion;
  if (!WriteTextMember(root, "description1", "", info.description1, reason) ||
      !WriteTextMember(root, "description2", "", info.description2, reason) ||
      !WriteNumbers(root, "", kInfoNumbers, info, reason))
    return std::nullopt;
  // The same rule as in ReadInfo. The member table alone would let an unlisted type be written
  // that could not be read back.
  if (info.job_type != 0 && !isKnownJobType(info.job_type)) {
    reason = MemberText("", "job_type") + " is not 0, 1, 2, 257 or 258";
    return std::nullopt;
  }
  std::size_t budget = kMaxItems;
  // Written even when the job has no items, as an empty list.
  Json::Value& list = root["items"] = Json::Value(Json::arrayValue);
  for (std::size_t index = 0; index < items.size(); ++index) {
    std::optional<Json::Value> entry =
        WriteItemObject(*items[index], ItemPrefix("", "items", index), ItemPlace::kJobItem, budget, reason);
    if (!entry) return std::nullopt;
    list.append(std::move(*entry));
  }
  std::size_t object_count = 0;
  for (std::size_t kind = 0; kind < kJobObjectKinds; ++kind) {
    // An empty kind is left out, and if all are empty the "objects" member is never created;
    // ReadObjects takes either absence as empty lists.
    if (objects[kind].empty()) continue;
    object_count += objects[kind].size();
    // The sum runs over the kinds so far, matching the shared budget in ReadObjects, so exactly
    // kMaxObjects still passes.
    if (object_count > kMaxObjects) {
      reason = MemberText("", "objects") + " holds more than " + decimalText(kMaxObjects) + " objects";
      return std::nullopt;
    }
    const std::string name(kObjectListNames[kind]);
    Json::Value& names = root["objects"][name] = Json::Value(Json::arrayValue);
    for (std::size_t index = 0; index < objects[kind].size(); ++index) {
      const std::optional<std::string> utf8 = Text::WideToUtf8(objects[kind][index]);
      if (!utf8) {
        reason = MemberText("", "objects." + name + "[" + decimalText(index) + "]") + " holds text that is not Unicode";
        return std::nullopt;
      }
      names.append(*utf8);
    }
  }
  return root;
}

// --- Files --------------------------------------------------------------------

JobStatus OpenFailure(int error, std::string& reason) {
  // ENOTDIR means that something used as a folder in the path is not one, so no file can be there,
  // and it counts as missing.
  if (error == ENOENT || error == ENOTDIR) {
    reason = "no such file";
    return JobStatus::kNotFound;
  }
  // open() gives ELOOP when O_NOFOLLOW meets a link at the end of the path. ExamineJobFile passes
  // the same code by hand, so both ways report a link alike.
  if (error == ELOOP) {
    // Saving would replace the link rather than what it names, so neither
    // loading nor saving follows one.
    reason = "a symbolic link, not a file of its own";
    return JobStatus::kInvalid;
  }
  reason = "cannot open: " + std::generic_category().message(error);
  return JobStatus::kIoError;
}

JobStatus ExamineJobFile(const fs::path& file, std::string& reason) {
  struct stat status {};
  // lstat() describes the link itself where stat() would describe its target. This concerns the
  // last part of the path only; links among its folders are followed.
  if (::lstat(file.c_str(), &status) != 0) return OpenFailure(errno, reason);
  if (S_ISLNK(status.st_mode)) return OpenFailure(ELOOP, reason);
  if (!S_ISREG(status.st_mode)) {
    reason = "not a regular file";
    return JobStatus::kInvalid;
  }
  return JobStatus::kOk;
}

JobStatus ReadBoundedFile(const fs::path& file, std::size_t max_bytes, std::string& bytes, std::string& reason) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a pipe, O_NOCTTY keeps a
  // terminal from becoming the controlling one, and O_CLOEXEC closes the descriptor in programs
  // started by this one.
  const Win::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return OpenFailure(errno, reason);
  switch (Win::ReadLimitedFrom(fd.get(), max_bytes, bytes, reason)) {
    case Win::LimitedRead::kRead:
      return JobStatus::kOk;
    case Win::LimitedRead::kRefused:
      return JobStatus::kInvalid;
    case Win::LimitedRead::kFailed:
      break;
  }
  // Only a failed read gets this prefix; a refusal keeps the reason that ReadLimitedFrom gave.
  reason = "cannot read: " + reason;
  return JobStatus::kIoError;
}

JobStatus ReadJobContent(const fs::path& file, JobContent& content, std::string& reason) {
  // Sorts out missing files, links and other non-regular files with their own messages before
  // anything is opened. The open that follows still refuses a link, should the path have become
  // one in between.
  if (const JobStatus examined = ExamineJobFile(file, reason); examined != JobStatus::kOk) return examined;
  std::string bytes;
  if (const JobStatus read = ReadBoundedFile(file, kMaxJobBytes, bytes, reason); read != JobStatus::kOk) return read;
  // The lambda writes to the same `reason` that ParseDocument then wraps, which gives for example:
  // not a job file this program can read (member "version" is not 1).
  return ParseDocument(bytes, kMaxJobDepth, "job file", reason,
                       [&](const Json::Value& root) { return ReadJobDocument(root, content, reason); });
}

// The size is known only once the text is formed, so one that is too long is built and then
// dropped; exactly `max_bytes` is still accepted.
std::optional<std::string> DocumentBytes(const Json::Value& document, std::size_t max_bytes, std::string& reason) {
  std::optional<std::string> text = CompactJsonLine(document);
  if (!text) {
    reason = "cannot form the document";
  } else if (text->size() > max_bytes) {
    reason = "the document would be larger than " + decimalText(max_bytes) + " bytes";
    text.reset();
  }
  return text;
}

// The decoding serves only as a test; its result is discarded and the path's own bytes are
// returned unchanged.
std::optional<std::string> PathText(const fs::path& path) {
  if (!Text::Utf8ToWide(path.native())) return std::nullopt;
  return path.native();
}

}  // namespace Norvane::Estimating
