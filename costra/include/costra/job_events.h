// Job events and the item operations behind them: the core and the take-off
// window send the frame a record of what to do with the open job (add,
// edit, delete, replace items, write item files, select), and the frame
// does it, keeping the take-off window, the costs and the automatic backup
// in step. UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "estimating/job.h"
#include "estimating/window.h"

namespace costra {

class KqtDuctFrame;
namespace est = Norvane::Estimating;

// The handler of event 32779 on the MDI client; the result of the record's
// operation. It owns the record.
int OnJobEvent(KqtDuctFrame& frame, est::Event& event);

// Takes over `items`; one item with all numbers 0 (or `second` 0 and the
// item's add flag 1) goes to AddJobItem, otherwise the job copies them.
void AddJobItems(KqtDuctFrame& frame, std::vector<std::unique_ptr<est::ItemStruct>> items, int first, int second,
                 int third);
void AddJobItem(KqtDuctFrame& frame, std::unique_ptr<est::ItemStruct> item);
// 0 always (the sender is not to act on it).
int EditOneItem(KqtDuctFrame& frame, est::ItemStruct& item);
// One item: 0; several: 1 when the pages completed.
int EditItemProperties(KqtDuctFrame& frame, const std::vector<est::ItemStruct*>& items);
void OpenJobItemEditor(KqtDuctFrame& frame, est::ItemStruct& item);
void AddItemsFromFiles(KqtDuctFrame& frame, const std::vector<std::filesystem::path>& files);
// `item` is the file's item when the sender read it already; 1 when an
// editor was shown.
int OpenItemFileEditor(KqtDuctFrame& frame, const std::filesystem::path& file, int sub_item, int mode_bits,
                       bool catalogue_mode, std::unique_ptr<est::ItemStruct> item);
// The number of items deleted.
int DeleteJobItems(KqtDuctFrame& frame, const std::vector<int>& indexes, int delete_mode, bool ask);
// 1 replaced, 0 not (the item is not in the job, or the job refused).
int ReplaceJobItem(KqtDuctFrame& frame, const est::ItemStruct* item, const est::ItemStruct& replacement, int option);
// An item file's item (a link file is followed first); null when the file is
// missing, of another kind or cannot be read.
std::unique_ptr<est::ItemStruct> LoadItemFile(const std::filesystem::path& file);
void ExportSelection(KqtDuctFrame& frame, const std::vector<int>& indexes, int mode);

}  // namespace costra
