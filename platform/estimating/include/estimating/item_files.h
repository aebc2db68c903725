// Item files (".zqi"): one item with its parts, as a JSON document, so items
// can be kept in the items folders and added to any job. Reading is bounded
// like a job's (1 MiB, 32 levels of nesting, a million parts) and refuses a
// symbolic link, a member it does not know and any other extension. Writing
// is atomic: a temporary file beside the target, synced, then put in place.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estimating/job.h"

namespace Norvane::Estimating {

// The item of the item file `file`: id 0, its parts in `parts`. Null with
// `error` naming the file and the reason.
std::unique_ptr<ItemStruct> loadItemFile(const std::filesystem::path& file, std::string& error);
// Writes `item` (as detached: its parts, not its id or sub_items) to `file`,
// replacing an item file there. False with `error`, the file on disk as
// before, for another extension than ".zqi", a target that is a symbolic
// link, text that is not Unicode or a number that is not finite.
bool saveItemFile(const ItemStruct& item, const std::filesystem::path& file, std::string& error);

// Loads the item files `names` into `items` (appended, in order); a link
// file (".lnk") is resolved to the item file it names. Files that cannot be
// loaded are passed over, each reason appended to `errors` when given.
// Answers how many were loaded.
int MC_AddItemFiles(const std::vector<std::filesystem::path>& names, std::vector<std::unique_ptr<ItemStruct>>& items,
                    std::vector<std::string>* errors = nullptr);

// Writes `item` as a new item file in `target_folder`, named from its code
// (characters a file name cannot hold become "_"; "ITEM" when nothing is
// left), with "_2", "_3", ... up to "_999" when taken: a file already there
// is never overwritten. When `job` is given and `item` is one of its
// sub-assemblies, its sub-items are written as parts (detachedCopy).
// Answers the new file's name within `target_folder`; empty with `error`.
std::wstring MC_CreateItemFile(const ItemStruct& item, const std::filesystem::path& target_folder, std::string& error,
                               const MerrowJob* job = nullptr);
// MC_CreateItemFile for each of `items` (null entries passed over),
// appending each new name to `names` when given; stops at the first failure,
// with `error`. Answers how many were written.
int MC_CreateItemFiles(const std::vector<const ItemStruct*>& items, const std::filesystem::path& target_folder,
                       std::string& error, const MerrowJob* job = nullptr, std::vector<std::wstring>* names = nullptr);

}  // namespace Norvane::Estimating
