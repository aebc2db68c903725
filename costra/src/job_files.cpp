// The job's files: opening one (the open dialog, the renaming of templates
// and older jobs), saving with the save question and the save-as dialog,
// closing, the job's properties and reloading the databases.
#include <algorithm>
#include <filesystem>

#include "configuration_parts.h"
#include "costra/frame.h"
#include "costra/menu_commands.h"
#include "costra/job_actions.h"
#include "costra/startup.h"
#include "estimating/application.h"
#include "estimating/job_files.h"
#include "estimating/profiles.h"
#include "estimating/zqw_database.h"
#include "job_dialogs.h"
#include "job_steps.h"
#include "wait_cursor.h"
#include "win/utf8.h"

namespace costra {
namespace {

namespace fs = std::filesystem;

// These are numbers of texts, looked up with app().text() at the moment a dialog or message is
// built.
constexpr int kSaveQuestionText = 777;
constexpr int kSaveQuestionTitle = 778;
constexpr int kSaveAsTitle = 779;
constexpr int kOpenJobTitle = 1741;
constexpr int kAllJobsText = 2955;
constexpr int kFamilyJobsText = 1177;
constexpr int kEstimatingJobsText = 2954;
constexpr int kTemplatesText = 4390;
constexpr int kRejectedJobsText = 6960;
constexpr int kFamilyJobsSaveText = 9510;
constexpr int kTemplatesSaveText = 4389;
constexpr int kKeptOnOldFileText = 6958;
constexpr int kKeptOnOldFileMoreText = 6959;
constexpr int kKeptOnOldFileTitle = 1041;
constexpr int kRedevelopExistsText = 7245;
constexpr int kRedevelopReplaceText = 780;
constexpr int kWarningTitle = 274;
constexpr int kJobPropertiesTitle = 864;
constexpr int kReplaceJobText = 2114;

est::Application& app() { return *est::appVar(); }

// An owning copy is needed because the extension constants are string views, which cannot be
// joined to a wstring with + directly.
std::wstring ext(std::wstring_view extension) { return std::wstring(extension); }

// "Description (*.a;*.b)|*.a;*.b": one filter of a file chooser.
std::wstring filter(int text, const std::wstring& pattern) {
  return app().text(text) + L" (" + pattern + L")|" + pattern;
}

std::wstring joinFilters(const std::vector<std::wstring>& filters) {
  std::wstring joined;
  // The separator goes between entries only. Since each filter already holds one bar, two filters
  // give "A (*.a)|*.a|B (*.b)|*.b", which is read in pairs.
  for (const std::wstring& one : filters) joined += (joined.empty() ? L"" : L"|") + one;
  return joined;
}

// The file as the user knows it: relative to the job folder when it lies
// there, else in full, with this system's separators.
std::wstring describeFile(const fs::path& file) {
  const fs::path base = JobFolder();
  // The test for lying within the folder matters: lexically_relative would otherwise describe an
  // outside file by climbing out with "..".
  return !base.empty() && LiesWithin(file, base) ? file.lexically_relative(base).wstring() : file.wstring();
}

// A job opened from a template, or an estimating job saved under another
// extension, stays bound to the file it had.
bool keepsOldFile(const fs::path& chosen, bool estimating) {
  // The test is on the chosen name, so a template as the target keeps the old file for both kinds
  // of job. Otherwise only an estimating job can keep it: saved with the family extension it does,
  // whereas a family job saved with that extension moves to the new file.
  if (est::matchFileExt(chosen, est::kJobTemplateExt)) return true;
  return estimating && !est::matchFileExt(chosen, est::kEstimatingJobExt);
}

// The two lists run in parallel: the filter at an index and the extension at the same index
// describe one type, so they must be changed together.
struct SaveTypes {
  std::vector<std::wstring> filters;
  std::vector<std::wstring_view> extensions;
};

SaveTypes saveTypes() {
  // The order is relied on by askSaveAs, which preselects index 0 for an estimating job and index
  // 1 for any other.
  return SaveTypes{{filter(kEstimatingJobsText, L"*" + ext(est::kEstimatingJobExt)),
                    filter(kFamilyJobsSaveText, L"*" + ext(est::kFamilyJobExt)),
                    filter(kTemplatesSaveText, L"*" + ext(est::kJobTemplateExt))},
                   {est::kEstimatingJobExt, est::kFamilyJobExt, est::kJobTemplateExt}};
}

// The save-as dialog: the file chosen, with the chosen type's extension when
// the user typed none; empty when cancelled.
fs::path askSaveAs(KqtDuctFrame& frame) {
  const SaveTypes types = saveTypes();
  const int preselected = frame.job.info().estimating ? 0 : 1;
  fs::path proposed = frame.job.file();
  // The old extension is dropped so that the proposal is a bare name and the type picked in the
  // dialog supplies the new one.
  proposed.replace_extension();
  std::error_code error;
  // The job's own folder is proposed while it exists. If it is gone, the name is kept under the
  // job folder, and a job without a file is proposed there as JOB. The error code overload keeps
  // an unreachable folder from throwing.
  if (proposed.empty() || !fs::is_directory(proposed.parent_path(), error))
    proposed = JobFolder() / (proposed.empty() ? fs::path(L"JOB") : proposed.filename());
  const est::DialogAnswer answer = runDialog(frame, dialog::kSaveJob, app().text(kSaveAsTitle),
                                             {{"file", proposed.wstring()},
                                              {"folder", proposed.parent_path().wstring()},
                                              {"filters", joinFilters(types.filters)},
                                              {"filter_index", std::to_wstring(preselected)},
                                              {"job_folder", JobFolder().wstring()}});
  fs::path chosen = fieldOf(answer, "file");
  if (answer.result != est::kIdOk || chosen.empty()) return {};
  // This is remembered before the extension is added, because the replace question below depends
  // on what the user typed.
  const bool named_in_full = chosen.has_extension();
  if (!named_in_full) {
    // The index is clamped before it is used on the list: a missing field falls back to the
    // preselected type, and an answer of 7 becomes 2, the last type.
    const int index = std::clamp(numberField(answer, "filter_index").value_or(preselected), 0,
                                 static_cast<int>(types.extensions.size()) - 1);
    chosen += ext(types.extensions[static_cast<std::size_t>(index)]);
  }
  // A bare name lands in the job folder instead of the process's current directory.
  if (chosen.is_relative()) chosen = JobFolder() / chosen;
  chosen = chosen.lexically_normal();
  // The chooser asked about the name as typed; a file the added extension
  // names is asked about here, so no job is replaced unasked.
  if (!named_in_full && app().fileExists(chosen) &&
      app().message(&frame, chosen.wstring() + L"\n\n" + app().text(kReplaceJobText), app().text(kSaveAsTitle),
                    est::kMbYesNo | est::kMbIconWarning) != est::kIdYes) {
    // Declining the replacement gives an empty path, which saveAs treats exactly like a cancelled
    // dialog.
    return {};
  }
  return chosen;
}

// After a successful save to `file`: the frame knows the job has a file.
void savedTo(KqtDuctFrame& frame) {
  // Folder, recent file and flag are taken from the job after the save, when it already carries
  // its new name. SaveSettings comes last so that it sees the updated frame.
  frame.projectFolder = est::terminatePath(frame.job.file().parent_path().wstring());
  AddRecentFile(frame, frame.job.file().wstring());
  frame.jobSaved = true;
  SaveSettings(frame);
}

int saveAs(KqtDuctFrame& frame) {
  const fs::path chosen = askSaveAs(frame);
  // The 2 means nothing was saved and the caller must not go on; cancelling and a failed save are
  // not told apart.
  if (chosen.empty()) return 2;
  // The old name has to be read before the save, since afterwards the job is bound to the chosen
  // file.
  const fs::path old_file = frame.job.file();
  const bool keep_old = !old_file.empty() && keepsOldFile(chosen, frame.job.info().estimating);
  if (frame.job.save(chosen) != est::JobStatus::kOk) {
    ShowJobError(frame, kSaveFailedText, frame.job.errorText());
    return 2;
  }
  savedTo(frame);
  if (keep_old) {
    // The order matters: RefreshJobLock returns at once for a job that is still locked, so the new
    // file's lock is released first, then the old name is restored, and only then is the old
    // file's lock taken again.
    frame.job.unlock();
    frame.job.parseJobFilename(old_file);
    RefreshJobLock(frame);
    app().message(&frame, app().text(kKeptOnOldFileText) + L"\n\n" + app().text(kKeptOnOldFileMoreText),
                  app().text(kKeptOnOldFileTitle), est::kMbOk | est::kMbIconInformation);
  }
  UpdateTitle(frame);
  return 1;
}

// Uses the same results as saveAs, 1 for saved and 2 for failed. The name does not change, so the
// recent files and the project folder are left alone.
int saveInPlace(KqtDuctFrame& frame) {
  if (frame.job.save() != est::JobStatus::kOk) {
    ShowJobError(frame, kSaveFailedText, frame.job.errorText());
    return 2;
  }
  frame.jobSaved = true;
  UpdateTitle(frame);
  return 1;
}

// The part of saving after the question.
int save(KqtDuctFrame& frame, bool quiet, bool save_as) {
  if (!quiet) {
    const int answer = app().message(
        &frame, app().text(kSaveQuestionText) + L" " + describeFile(frame.job.file()) + L" ?",
        app().text(kSaveQuestionTitle), est::kMbYesNoCancel | est::kMbIconQuestion);
    // Cancel gives 2 and No gives 0. CloseCurrentJob relies on the difference: after 0 it closes
    // without saving, after 2 it keeps the job open.
    if (answer == est::kIdCancel) return 2;
    if (answer != est::kIdYes) return 0;
  }
  // A job whose jobSaved flag is off is sent to the dialog even when a plain save was asked for.
  return save_as || !frame.jobSaved ? saveAs(frame) : saveInPlace(frame);
}

// A new name, its lock and a fresh estimate number for a job opened from a
// file it must not be saved over.
void bindToNewFile(KqtDuctFrame& frame, const fs::path& file) {
  if (file.empty()) {
    // No free name: the job stays on the file it was opened from, which it
    // must not be saved over; saving it asks for a name.
    frame.jobSaved = false;
    return;
  }
  // The caller must have unlocked the job before this, or RefreshJobLock would see the old lock
  // and take none for the new name.
  frame.job.parseJobFilename(file);
  // The new estimate number is fetched only once the lock is held; if the lock is refused, the job
  // keeps its new name and its old number.
  if (RefreshJobLock(frame)) frame.job.getNewEstimateNo();
}

}  // namespace

void ShowJobError(KqtDuctFrame& frame, int text, const std::string& detail) {
  // The detail comes as UTF-8 from the core and is converted here; an empty one adds no line.
  std::wstring message = app().text(text);
  if (!detail.empty()) message += L"\n" + Norvane::Text::Utf8ToWideLossy(detail);
  app().message(&frame, message, frame.captionText, est::kMbOk | est::kMbIconError);
}

bool CanLoadJobFile(KqtDuctFrame& frame, const std::wstring& file) {
  std::string reason;
  // The check goes through the class and not through frame.job, so the job now open in the frame
  // is not involved.
  if (est::MerrowJob::examine(file, reason) == est::JobStatus::kOk) return true;
  ShowJobError(frame, kOpenFailedText, reason);
  frame.removeRecentFile(file);
  BuildRecentMenu(frame);
  return false;
}

bool LiesWithin(const fs::path& path, const fs::path& root) {
  if (root.empty()) return false;
  // Both paths are normalized first, so "jobs/../other" does not pass for a path inside "jobs".
  // For root /jobs, /jobs/a/b gives a/b and passes, /jobs itself gives "." and passes, and /other
  // gives ../other and fails. An empty result means no relative path exists, as between two
  // drives. The disk is not consulted, so links are not followed.
  const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

fs::path FreeJobFile(const fs::path& folder, std::wstring_view extension) {
  // The backup folder is passed as well, so that the name is free there too. An empty name must
  // stay an empty path, which bindToNewFile recognizes; joined to the folder it would look like a
  // real file.
  const std::wstring name = est::MerrowJob::uniqueJobName(folder, BackupFolder());
  return name.empty() ? fs::path() : folder / (name + std::wstring(extension));
}

bool RefreshJobLock(KqtDuctFrame& frame) {
  // True means that nothing stands in the way, not that a lock is held: it is also the answer when
  // no job is open.
  if (!frame.job.isOpen() || frame.job.isLocked()) return true;
  if (frame.job.lock() == est::JobStatus::kOk) return true;
  app().message(&frame, app().text(kLockLostText) + L" " + frame.job.file().wstring() + L"\n" + frame.job.lockHolder(),
                frame.captionText, est::kMbOk | est::kMbIconWarning);
  return false;
}

bool HasFileOfItsOwn(const KqtDuctFrame& frame) {
  return frame.job.isOpen() && !frame.job.file().empty() &&
         frame.job.info().description2.find(app().text(kBackupMarkText)) == std::wstring::npos;
}

bool OpenNewJob(KqtDuctFrame& frame, const est::JobInfo& info) {
  frame.job.setBackupFolder(BackupFolder());
  if (frame.job.newJob(info) != est::JobStatus::kOk) {
    ShowJobError(frame, kOpenFailedText, frame.job.errorText());
    frame.jobSaved = false;
    return false;
  }
  // A restored backup may have a file name and still get false here, so that its first save asks
  // for a name.
  frame.jobSaved = HasFileOfItsOwn(frame);
  return true;
}

int LoadJobFile(KqtDuctFrame& frame, const std::wstring& file) {
  // The profile is noted before loading because opening a job may switch it; the comparison at the
  // end tells the refresh whether that happened.
  const std::wstring profile = est::profiles().activeProfileName();
  frame.job.setBackupFolder(BackupFolder());
  int result = 0;
  if (frame.job.load(file) == est::JobStatus::kOk) {
    // This is set before the renaming steps, since bindToNewFile may turn it off again when it
    // finds no free name.
    frame.jobSaved = true;
    // The second branch covers every other kind; RenameOpenedJob itself does nothing unless the
    // job came from a template.
    if (frame.job.info().kind == est::kJobToRedevelop) {
      RedevelopOpenedJob(frame);
    } else {
      RenameOpenedJob(frame);
    }
    // The recent list gets the file the user opened, not the new name a template or older job may
    // have been given above.
    AddRecentFile(frame, file);
    frame.projectFolder = est::terminatePath(fs::path(file).parent_path().wstring());
    SaveSettings(frame);
    result = 1;
  } else {
    ShowJobError(frame, kOpenFailedText, frame.job.errorText());
    ReloadDatabases(frame);
    frame.removeRecentFile(file);
    BuildRecentMenu(frame);
    frame.jobSaved = false;
    frame.job.closeJob();
  }
  RefreshChildren(frame);
  // Both outcomes reach the refresh, because a failed load has also changed the frame's job.
  RefreshAfterJobChange(frame, est::profiles().activeProfileName() != profile);
  return result;
}

int OpenJobDialog(KqtDuctFrame& frame) {
  const std::wstring family = L"*" + ext(est::kFamilyJobExt);
  const std::wstring estimating = L"*" + ext(est::kEstimatingJobExt);
  const std::wstring templates = L"*" + ext(est::kJobTemplateExt);
  // The combined filter comes first because the dialog starts at index 0; its pattern joins the
  // three extensions with semicolons.
  const std::vector<std::wstring> filters = {
      filter(kAllJobsText, family + L";" + estimating + L";" + templates), filter(kFamilyJobsText, family),
      filter(kEstimatingJobsText, estimating), filter(kTemplatesText, templates),
      filter(kRejectedJobsText, L"*" + ext(est::kRejectedJobExt))};
  std::error_code error;
  // A remembered folder that no longer exists is replaced by the job folder.
  const fs::path folder = !frame.projectFolder.empty() && fs::is_directory(frame.projectFolder, error)
                              ? fs::path(frame.projectFolder)
                              : fs::path(est::terminatePath(JobFolder().wstring()));
  const est::DialogAnswer answer = runDialog(frame, dialog::kOpenJob, app().text(kOpenJobTitle),
                                             {{"folder", folder.wstring()},
                                              {"filters", joinFilters(filters)},
                                              {"filter_index", L"0"},
                                              {"job_folder", JobFolder().wstring()}});
  const std::wstring file = fieldOf(answer, "file");
  if (answer.result != est::kIdOk || file.empty()) return 0;
  // The opening itself goes through JobAction, so this function never touches the current job; 0
  // means that no file was chosen.
  return JobAction(frame, kActionOpenFile, file, kStyleDefault);
}

int SaveJobPrompt(KqtDuctFrame& frame, bool quiet, bool save_as) {
  // This comes before everything below that asks whether the job is empty or writes it.
  if (frame.takeoff != nullptr && frame.takeoff->hasDesignMode()) frame.takeoff->historyToJob();
  // A forced close asks nothing and saves nothing; the 0 lets the caller carry on.
  if (frame.forcedClose) return 0;
  RefreshChildren(frame);
  // An empty job is not worth a question, but an explicit save under another name is still allowed
  // for it.
  if (!frame.job.isOpen() || (!save_as && frame.job.isEmpty())) return 0;
  // Saving under another name takes that file's lock; the job's own file
  // is written only while the job holds its lock.
  if (!save_as && !RefreshJobLock(frame)) {
    // The lock state decides whether the save commands may be chosen, so they are refreshed on
    // this early way out too.
    frame.setupCommands();
    return 2;
  }
  const int result = save(frame, quiet, save_as);
  frame.setupCommands();
  return result;
}

int CloseCurrentJob(KqtDuctFrame& frame, bool ask) {
  // Without an open job there is nothing to close, which counts as success.
  if (!frame.job.isOpen()) return 1;
  RefreshChildren(frame);
  bool cancelled = false;
  if (ask && frame.job.anyDrawable()) {
    // A job that lost its file's lock to another program is offered for
    // saving under another name, never closed with its work unasked.
    const int answer = SaveJobPrompt(frame, false, !RefreshJobLock(frame));
    if (answer == 1) {
      AddRecentFile(frame, frame.job.file().wstring());
      frame.projectFolder = est::terminatePath(frame.job.file().parent_path().wstring());
      SaveSettings(frame);
    }
    // The 2 also stands for a failed save, so a write error keeps the job open and its work in
    // memory.
    cancelled = answer == 2;
  }
  int refused = 0;
  if (!cancelled && frame.takeoff != nullptr) {
    const bool was_closing = frame.closingJob;
    // The flag is up while the window is emptied and destroyed. The former value is put back
    // afterwards instead of false, so a nested call does not clear it for the outer one.
    frame.closingJob = true;
    frame.takeoff->emptyJob();
    refused = frame.client()->destroy(*frame.takeoff);
    frame.closingJob = was_closing;
    RefreshChildren(frame);
  }
  if (cancelled || refused != 0) {
    // The takeoff window may already have been emptied by the attempt, so it is opened again for
    // the job that stays.
    OpenTakeoffWindow(frame);
    return 0;
  }
  // The backup is removed only here, after the last point at which closing can be called off.
  frame.job.removeBackupJob();
  const WaitCursor wait;
  frame.job.closeJob();
  est::database().setArchive(false);
  return 1;
}

int RedevelopOpenedJob(KqtDuctFrame& frame) {
  if (frame.job.info().kind != est::kJobToRedevelop) return 0;
  // The old file's lock is given up first; the lock for the new name is taken in bindToNewFile.
  frame.job.unlock();
  {
    // The inner block ends the wait cursor before the question below can appear.
    const WaitCursor wait;
    frame.job.reDevelopJob({});
  }
  fs::path name = est::replaceFileExt(frame.job.file(), est::kFamilyJobExt);
  if (app().fileExists(name)) {
    const int answer = app().message(&frame,
                                     app().text(kRedevelopExistsText) + L"\n\n" + name.wstring() + L"\n\n" +
                                         app().text(kRedevelopReplaceText) + L"?",
                                     app().text(kWarningTitle), est::kMbYesNo | est::kMbIconWarning);
    // Yes binds the job to the existing name. Any other answer looks for a free name in the same
    // folder, which may come back empty and is handled by bindToNewFile.
    if (answer != est::kIdYes) name = FreeJobFile(name.parent_path(), est::kFamilyJobExt);
  }
  bindToNewFile(frame, name);
  return 1;
}

int RenameOpenedJob(KqtDuctFrame& frame) {
  if (frame.job.info().kind != est::kJobFromTemplate) return 0;
  frame.job.unlock();
  const bool estimating = frame.job.info().estimating;
  // The new file lies beside the template and gets the extension of the job's own kind, so the
  // template keeps its name and content.
  bindToNewFile(frame, FreeJobFile(frame.job.file().parent_path(),
                                  estimating ? est::kEstimatingJobExt : est::kFamilyJobExt));
  return 1;
}

int ReloadDatabases(KqtDuctFrame& frame) {
  // An open job that has content, or any open estimating job, blocks the reload; 0 tells the
  // caller that nothing was loaded.
  if (frame.job.isOpen() && (!frame.job.isEmpty() || frame.job.info().estimating)) return 0;
  est::database().setArchive(false);
  est::database().loadAll();
  return 1;
}

int EditJobProperties(KqtDuctFrame& frame) {
  RefreshChildren(frame);
  if (!frame.job.isOpen()) return 0;
  // The name is read before the dialog so that the recent entry can be found under it afterwards.
  const std::wstring old_file = frame.job.file().wstring();
  // The result is not used: the user hears of a lost lock, but the properties can still be edited.
  RefreshJobLock(frame);
  const bool both_held =
      app().ui().keyIsPressed(est::kVkShift) && app().ui().keyIsPressed(est::kVkControl);
  // Holding Shift and Control together brings up the standard dialog even when the option asks for
  // the custom one.
  const bool custom = est::database().numberOption(L"CUSTOM JOB INFO") != 0 && !both_held;
  est::JobInfo& info = frame.job.info();
  const est::DialogAnswer answer =
      runDialog(frame, custom ? dialog::kCustomJobInfo : dialog::kJobProperties, app().text(kJobPropertiesTitle),
                {{"description1", info.description1},
                 {"description2", info.description2},
                 {"file", frame.job.file().wstring()},
                 {"estimate_number", std::to_wstring(info.estimate_number)},
                 {"estimating", info.estimating ? L"1" : L"0"}});
  if (answer.result != est::kIdOk) return 0;
  // A dialog may leave a field out; the count test keeps the old description then, while a field
  // returned empty does clear it.
  if (answer.fields.count("description1")) info.description1 = fieldOf(answer, "description1");
  if (answer.fields.count("description2")) info.description2 = fieldOf(answer, "description2");
  frame.job.setModified(true);
  if (!old_file.empty()) frame.replaceRecentFile(old_file, frame.job.file().wstring());
  BuildRecentMenu(frame);
  if (frame.takeoff != nullptr) frame.takeoff->updateJob(false, nullptr, true);
  UpdateTitle(frame);
  return 1;
}

}  // namespace costra
