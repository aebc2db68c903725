// The core's job and item dialogs as the shell asks for them: each is a
// DialogRequest of one kind whose fields carry its arguments, answered by
// the user (or a script) with the result and the fields the dialog changed.
// One place for the kinds and field names, and for the small helpers that
// turn fields into values. UI thread only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "estimating/job.h"
#include "estimating/ui_backend.h"

namespace costra {

namespace est = Norvane::Estimating;

// File choosers. Request: "folder" (where it starts), "filters"
// ("Description|*.a;*.b|Description 2|*.c"), "filter_index" (from 0),
// "job_folder", and for saving "file" (the proposed name). Answer: "file".
inline constexpr char kOpenJobDialog[] = "open-job";
inline constexpr char kSaveJobDialog[] = "save-job";
// The job browser. Request: "folder", "default" ("1": it opens by default),
// "recent" (the recent files, one a line), "application". Answer: "file",
// "default".
inline constexpr char kJobBrowserDialog[] = "job-browser";
// The new-job wizard. Request: "type" (the new-job type code), "default",
// "open_job_style", "estimate_number", "processes" (the export processes,
// one a line), "combine", "across_jobs", "test_item_numbers". Answer:
// "result" (its code: the low byte is the action that follows, the whole
// code the new-job type; the type asked for when absent), "files" (one a
// line), "database" ("1"), "process" (an export process's index),
// "description1", "description2", "default", "open_job_style".
inline constexpr char kNewJobWizardDialog[] = "new-job-wizard";
// The backups to restore. Request: "folder", "backups" (one a line: backup
// file, tab, job file, tab, descriptions). Answer: "file".
inline constexpr char kViewBackupJobsDialog[] = "view-backup-jobs";
// Job information. Request and answer: "description1", "description2";
// request also "file", "estimate_number", "estimating".
inline constexpr char kJobPropertiesDialog[] = "job-properties";
inline constexpr char kCustomJobInfoDialog[] = "custom-job-info";
// Item dialogs. Request: "items" (how many), "code", "description",
// "quantity", "unit_rate" of the first item, and the dialog's own arguments
// ("mode", "file", "index", "nested", "flags", "extra_button",
// "extra_button_enabled"). Answer: any of "code", "description", "quantity",
// "unit_rate", stored into every item edited.
inline constexpr char kItemPropertyPagesDialog[] = "item-property-pages";
inline constexpr char kTakeoffDialog[] = "takeoff-dialog";
inline constexpr char kSubAssemblyEditorDialog[] = "sub-assembly-editor";
// The export wizard. Request: "mode", "items" (indexes, one a line; absent
// without a selection).
inline constexpr char kExportDataWizardDialog[] = "export-data-wizard";
// The cost estimate. Request: "settings_file", "items".
inline constexpr char kEstimateCostsDialog[] = "estimate-costs";
// A message that offers to apply its answer to all that follow. Request:
// "text", "flags". Answer: "all" ("1": apply to all).
inline constexpr char kMessageAllDialog[] = "message-all";

// Lines joined with "\n", and back.
std::wstring joinLines(const std::vector<std::wstring>& lines);
std::vector<std::wstring> splitLines(const std::wstring& text);
// A field of an answer; empty when absent.
std::wstring fieldOf(const est::DialogAnswer& answer, const std::string& name);
// A whole-number field; nullopt when absent or not a whole number.
std::optional<int> numberField(const est::DialogAnswer& answer, const std::string& name);
// The item fields of an item dialog's request.
void describeItem(const est::ItemStruct& item, std::map<std::string, std::wstring>& fields);
// Stores what an item dialog answered into `item`; false, with `item`
// unchanged and `bad` naming the field, when a number is not a finite one.
bool storeItem(const est::DialogAnswer& answer, est::ItemStruct& item, std::string& bad);
// Asks the modal dialog `kind`.
est::DialogAnswer runDialog(est::Window& owner, const char* kind, const std::wstring& title,
                            std::map<std::string, std::wstring> fields);

}  // namespace costra
