// The core's dialogs that the shell opens, as this layer asks for them: each is a DialogRequest (ui_backend.h) whose kind names the
// dialog and whose fields carry what the dialog is opened with; the answer's
// result is kIdOk or kIdCancel and its fields carry what the user chose,
// which the caller then applies. A request carries the fields its answer may
// change, with their present values, so a form that shows the request's
// fields lets the user change them.
//
// Every request and answer is recorded (NORVANE_DIALOG_RECORD) but for fields
// whose names hold "password"; so no other field may carry a secret. Numbers
// travel as decimal text, flags as "0" or "1", files as absolute paths, and
// an absent job or file as "".
#pragma once

namespace Norvane::Estimating::CoreDialog {

// Fields, by name.
inline constexpr char kAddress[] = "address";           // a mail address
inline constexpr char kCommandLine[] = "command_line";  // the program's command line
inline constexpr char kConfirmPassword[] = "confirm_password";
inline constexpr char kDatabase[] = "database";    // the configuration's database file
inline constexpr char kExclusive[] = "exclusive";  // "1": no one else may use the database meanwhile
inline constexpr char kFile[] = "file";
inline constexpr char kFilter[] = "filter";  // "Description|*.a;*.b": what a file chooser lists
inline constexpr char kFolder[] = "folder";  // where a file chooser starts
inline constexpr char kItemsFolder[] = "items_folder";
inline constexpr char kJob[] = "job";             // the open job's file
inline constexpr char kJobEmpty[] = "job_empty";  // "1": no job is open or it has no items
inline constexpr char kJobOpen[] = "job_open";
inline constexpr char kMode[] = "mode";
inline constexpr char kNewPassword[] = "new_password";
inline constexpr char kOldPassword[] = "old_password";
inline constexpr char kProduct[] = "product";  // the product data's name
inline constexpr char kReadOnly[] = "read_only";
inline constexpr char kRelease[] = "release";
inline constexpr char kRequest[] = "request";       // the text of a support request
inline constexpr char kSelection[] = "selection";   // how many of the job's items are selected
inline constexpr char kService[] = "service";       // the take-off window's service, -1 for none
inline constexpr char kStartPage[] = "start_page";  // the page to open on; "" the first
inline constexpr char kSurveyFile[] = "survey_file";
inline constexpr char kSurveyJob[] = "survey_job";
inline constexpr char kSwitchTo[] = "switch_to";              // a profile's index, -1 the default; "" none
inline constexpr char kTest[] = "test";                       // "1": the error-report test run
inline constexpr char kToolbarChanged[] = "toolbar_changed";  // "1": the utility bar was changed
inline constexpr char kToolbarShown[] = "toolbar_shown";      // the utility-bar items shown, "17,8,23"
inline constexpr char kUser[] = "user";
inline constexpr char kVersion[] = "version";
inline constexpr char kWindow[] = "window";  // a window's caption
// Printing. Fields whose names start with '_' only tell the user something
// (ui_backend.h): they are shown read-only and never answered.
inline constexpr char kTaskList[] = "_tasks";      // the print tasks, one a line: "1 Cost report: Name"
inline constexpr char kBuiltCopy[] = "_built";     // "1": the tasks were picked for this run only
inline constexpr char kMarked[] = "marked";        // positions (from 1) of the marked tasks, "1,3"
inline constexpr char kItemCount[] = "_items";     // how many items the run prints
inline constexpr char kSetupFlag[] = "_setup";     // "1": the tasks were set up for this run
inline constexpr char kColumns[] = "columns";      // a report's columns, "code,description,quantity"
inline constexpr char kPrinterFile[] = "_printer_file";
inline constexpr char kMarginLeft[] = "left";      // page margins in millimetres
inline constexpr char kMarginTop[] = "top";
inline constexpr char kMarginRight[] = "right";
inline constexpr char kMarginBottom[] = "bottom";

// Kinds, each with its request fields; answers carry no fields unless said.
// "about": version, release, product, job, command_line, test.
inline constexpr char kAbout[] = "about";
// "support-mail": address, job (attached; "" for none), request.
inline constexpr char kSupportMail[] = "support-mail";
// "database-editor": service, start_page, toolbar_shown. Answer:
// toolbar_changed and toolbar_shown when the utility bar page changed it.
inline constexpr char kDatabaseEditor[] = "database-editor";
// "database-manager": database, exclusive.
inline constexpr char kDatabaseManager[] = "database-manager";
// "address-book": database.
inline constexpr char kAddressBook[] = "address-book";
// "profile-setup": read_only, job_empty, switch_to. Answer: switch_to.
inline constexpr char kProfileSetup[] = "profile-setup";
// "import-profiles", "export-profiles": database.
inline constexpr char kImportProfiles[] = "import-profiles";
inline constexpr char kExportProfiles[] = "export-profiles";
// "workshop": database, job.
inline constexpr char kWorkshop[] = "workshop";
// "export-data-wizard": job, mode, selection; with a selection also items
// (the items' indexes, one a line).
inline constexpr char kExportDataWizard[] = "export-data-wizard";
// "import-data", "export-data": database.
inline constexpr char kImportData[] = "import-data";
inline constexpr char kExportData[] = "export-data";
// "survey-file", a file chooser: file (where it starts). Answer: file.
inline constexpr char kSurveyFileChooser[] = "survey-file";
// "survey-comparison": job, survey_file, survey_job. Answer: survey_job.
inline constexpr char kSurveyComparison[] = "survey-comparison";
// "frame-layout-editor": job.
inline constexpr char kFrameLayoutEditor[] = "frame-layout-editor";
// "process-setup": job_open. OK means the export processes were changed;
// the answer's run_process, when 0 or more, asks to run that process (its
// index in the sorted list) now.
inline constexpr char kRunProcess[] = "run_process";
inline constexpr char kProcessSetup[] = "process-setup";
// "change-password": user. Answer: old_password, new_password,
// confirm_password (never recorded).
inline constexpr char kChangePassword[] = "change-password";
// "script-file", a file chooser: folder, filter. Answer: file.
inline constexpr char kScriptFileChooser[] = "script-file";
// "script-editor": file.
inline constexpr char kScriptEditor[] = "script-editor";
// "content-download": user, items_folder. OK means content was fetched and
// installed. The content password is not part of the request (see above).
inline constexpr char kContentDownload[] = "content-download";
// "detail-message" (DetailMessage): a long text to read, with one button.
// Request: "_text" (the text), "_button" (the button's caption), both shown
// read-only.
inline constexpr char kDetailMessage[] = "detail-message";
inline constexpr char kDetailText[] = "_text";
inline constexpr char kDetailButton[] = "_button";
// "quick-print": window, the window to print.
inline constexpr char kQuickPrint[] = "quick-print";
// "config-editor": mode (the editor's option mask), database.
inline constexpr char kConfigEditor[] = "config-editor";
// "numpad-setup": file (the pad's layout file), layout (its text). Answer:
// layout, the text to save.
inline constexpr char kNumPadSetup[] = "numpad-setup";
inline constexpr char kLayout[] = "layout";

// "print-task-setup": _tasks, _built, marked. Answer: marked.
inline constexpr char kPrintTaskSetup[] = "print-task-setup";
// "batch-print", the run of the print tasks: _tasks, _items, _setup, job.
// OK prints them; not asked while the application ignores print prompts.
inline constexpr char kBatchPrint[] = "batch-print";
// The report designers and the worksheet editor: columns, job. Answer:
// columns, kept as the layout of their task type's reports.
inline constexpr char kDesignReportItem[] = "design-report-item";
inline constexpr char kDesignReportAncillary[] = "design-report-ancillary";
inline constexpr char kDesignReportLinearNest[] = "design-report-linear-nest";
inline constexpr char kEditWorksheets[] = "edit-worksheets";
// "printer-setup", a property dialog with its margins page: _printer_file,
// left, top, right, bottom. Answer: the margins.
inline constexpr char kPrinterSetup[] = "printer-setup";

// The job and item dialogs. Lists travel one entry a line.
// File choosers. Request: "folder" (where it starts), "filters"
// ("Description|*.a;*.b|Description 2|*.c"), "filter_index" (from 0),
// "job_folder", and for saving "file" (the proposed name). Answer: "file".
inline constexpr char kOpenJob[] = "open-job";
inline constexpr char kSaveJob[] = "save-job";
// The job browser. Request: "folder", "default" ("1": it opens by default),
// "recent" (the recent files, one a line), "application". Answer: "file",
// "default".
inline constexpr char kJobBrowser[] = "job-browser";
// The new-job wizard. Request: "type" (the new-job type code), "default",
// "open_job_style", "estimate_number", "processes" (the export processes,
// one a line), "combine", "across_jobs", "test_item_numbers". Answer:
// "result" (its code: the low byte is the action that follows, the whole
// code the new-job type; the type asked for when absent), "files" (one a
// line), "database" ("1"), "process" (an export process's index),
// "description1", "description2", "default", "open_job_style".
inline constexpr char kNewJobWizard[] = "new-job-wizard";
// The backups to restore. Request: "folder", "backups" (one a line: backup
// file, tab, job file, tab, descriptions). Answer: "file".
inline constexpr char kViewBackupJobs[] = "view-backup-jobs";
// Job information. Request and answer: "description1", "description2";
// request also "file", "estimate_number", "estimating".
inline constexpr char kJobProperties[] = "job-properties";
inline constexpr char kCustomJobInfo[] = "custom-job-info";
// Item dialogs. Request: "items" (how many), "code", "description",
// "quantity", "unit_rate" of the first item, and the dialog's own arguments
// ("mode", "file", "index", "nested", "flags", "extra_button",
// "extra_button_enabled"). Answer: any of "code", "description", "quantity",
// "unit_rate", stored into every item edited.
inline constexpr char kItemPropertyPages[] = "item-property-pages";
inline constexpr char kTakeoff[] = "takeoff-dialog";
inline constexpr char kSubAssemblyEditor[] = "sub-assembly-editor";
// The cost estimate. Request: "settings_file", "items".
inline constexpr char kEstimateCosts[] = "estimate-costs";
// A message that offers to apply its answer to all that follow. Request:
// "text", "flags". Answer: "all" ("1": apply to all).
inline constexpr char kMessageAll[] = "message-all";

}  // namespace Norvane::Estimating::CoreDialog
