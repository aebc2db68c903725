// The watched batch folders and the processing of one batch file: a job
// package names an export process and a job to load; a batch description
// names the jobs to merge into a new one, its output and its process.
#include "costra/batch_folders.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "configuration_parts.h"
#include "costra/export_process.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "estimating/analytics_client.h"
#include "estimating/application.h"
#include "estimating/job_files.h"
#include "estimating/processing_msg.h"
#include "estimating/simple_file.h"
#include "estimating/spool_file_monitor.h"
#include "estimating/xml_reader.h"
#include "job_dialogs.h"
#include "job_steps.h"
#include "win/utf8.h"

namespace costra {
namespace {

namespace fs = std::filesystem;

constexpr int kConfigurationFolderKind = 3;
constexpr int kProcessingText = 3961;
constexpr int kLogNotOpenText = 4048;
constexpr int kLogNotOpenTitle = 4049;
constexpr int kOutputFailedText = 7243;
constexpr int kMergeFailedLogText = 7244;
constexpr int kOutsideJobFolderText = 7246;
constexpr int kNoSuchProcessText = 9056;
constexpr int kNoSuchProcessTitle = 290;
constexpr int kMonitorValue = 1234;
constexpr wchar_t kBatchFileMasks[] = L"*.ZQP; *.XML";

est::Application& app() { return *est::appVar(); }

struct BatchFolders {
  fs::path process;
  fs::path pending;
  fs::path work;
  fs::path complete;
};

std::optional<BatchFolders> batchFolders() {
  const std::optional<fs::path> root = programPaths().directory(kConfigurationFolderKind);
  if (!root) return std::nullopt;
  const fs::path process = *root / "PROCESS";
  return BatchFolders{process, process / "PENDING", process / "WORK", process / "COMPLETE"};
}

void trackEvent(const char* name) {
  if (est::GenericQMP* analytics = est::qmpWrapper()) analytics->trackEvent(name, 0);
}

// A job file a batch file names, made absolute against `base`, links
// followed; nullopt for an empty name or a path that cannot be resolved.
std::optional<fs::path> resolvedJobPath(const std::wstring& named, const fs::path& base) {
  if (named.empty()) return std::nullopt;
  const fs::path path = fs::path(named).is_absolute() ? fs::path(named) : base / named;
  std::error_code error;
  const fs::path real = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return real;
}

// A job file a batch file has written (its output, or the package's job,
// which is saved in place): only inside the configuration's job folder, so a
// file dropped into the batch folder cannot write anywhere else. The jobs it
// merges are only read, and may lie wherever their owners keep them.
std::optional<fs::path> insideJobFolder(const std::wstring& named, const fs::path& base) {
  const std::optional<fs::path> real = resolvedJobPath(named, base);
  if (!real) return std::nullopt;
  std::error_code error;
  const fs::path jobs = fs::weakly_canonical(JobFolder(), error);
  if (error || !LiesWithin(*real, jobs) || *real == jobs) return std::nullopt;
  return real;
}

struct Outcome {
  bool processed = false;
  bool save = false;
  std::wstring process;
};

// Reads the package: its first line names the export process, its second the
// job file to load.
Outcome processPackage(KqtDuctFrame& frame, const fs::path& file) {
  trackEvent("PROCESS_ZQP");
  Outcome outcome;
  JobAction(frame, kActionNewJob);
  est::SimpleFile package;
  if (!package.openForReading(file)) {
    app().log(L"\n" + Norvane::Text::Utf8ToWideLossy(package.error()));
    return outcome;
  }
  outcome.process = trimmedText(package.readLine().value_or(L""));
  const std::wstring job = trimmedText(package.readLine().value_or(L""));
  if (!package.error().empty()) app().log(L"\n" + Norvane::Text::Utf8ToWideLossy(package.error()));
  if (job.empty()) return outcome;
  const std::optional<fs::path> path = insideJobFolder(job, JobFolder());
  if (!path) {
    logQuotedLine(kOutsideJobFolderText, job);
    return outcome;
  }
  if (frame.job.load(*path) != est::JobStatus::kOk) {
    ShowJobError(frame, kOpenFailedText, frame.job.errorText());
    RefreshChildren(frame);
    RefreshAfterJobChange(frame, false);
    return outcome;
  }
  RefreshChildren(frame);
  RefreshAfterJobChange(frame, false);
  outcome.processed = outcome.save = true;
  return outcome;
}

// "on" switches a combine option on; anything else keeps the frame's setting.
int switchedOn(const est::XmlElement& root, const wchar_t* name, int configured) {
  return root.attribute(name) == L"on" ? 1 : configured;
}

std::vector<std::wstring> jobFilesOf(const est::XmlElement& root) {
  std::vector<std::wstring> files;
  const est::XmlElement* jobs = root.child(L"Jobs");
  if (jobs == nullptr) return files;
  for (const est::XmlElement& job : jobs->children) {
    if (job.name != L"Job") continue;
    if (const est::XmlElement* name = job.child(L"Filename")) files.push_back(trimmedText(name->text));
  }
  return files;
}

// Merges the described jobs into a new one, named after the output when
// there is one.
Outcome processDescription(KqtDuctFrame& frame, const fs::path& file) {
  trackEvent("PROCESS_XML");
  Outcome outcome;
  const est::XMLReader reader(file);
  const est::XmlElement* root = reader.root();
  if (root == nullptr) {
    app().log(L"\n" + Norvane::Text::Utf8ToWideLossy(reader.error()));
    return outcome;
  }
  if (root->name != L"Combine") return outcome;
  const std::vector<std::wstring> jobs = jobFilesOf(*root);
  if (jobs.empty()) return outcome;
  const est::MergeOptions options{switchedOn(*root, L"items", frame.batchCombine.combine) != 0,
                                  switchedOn(*root, L"acrossjobs", frame.batchCombine.across_jobs) != 0,
                                  switchedOn(*root, L"testnumbers", frame.batchCombine.test_item_numbers) != 0};
  const est::XmlElement* output_element = root->child(L"Output");
  const est::XmlElement* process_element = root->child(L"Process");
  const std::wstring output = output_element != nullptr ? trimmedText(output_element->text) : std::wstring();
  outcome.process = process_element != nullptr ? trimmedText(process_element->text) : std::wstring();

  JobAction(frame, kActionNewJob);
  fs::path base = JobFolder();
  if (!output.empty()) {
    const std::optional<fs::path> path = insideJobFolder(output, JobFolder());
    if (!path || !frame.job.isOpen()) {
      logQuotedLine(kOutputFailedText, output);
      return outcome;
    }
    frame.job.parseJobFilename(*path);
    if (frame.job.lock() != est::JobStatus::kOk) {
      logQuotedLine(kOutputFailedText, output);
      return outcome;
    }
    base = path->parent_path();
  }
  for (const std::wstring& job : jobs) {
    const std::optional<fs::path> path = resolvedJobPath(job, base);
    std::string error;
    if (!path || frame.job.mergeIn(options, *path, error) == 0) {
      logQuotedLine(kMergeFailedLogText, job);
      return outcome;
    }
  }
  RefreshChildren(frame);
  RefreshAfterJobChange(frame, false);
  outcome.processed = true;
  outcome.save = !output.empty();
  return outcome;
}

Outcome processByKind(KqtDuctFrame& frame, const fs::path& file) {
  if (est::matchFileExt(file, L".zqp")) return processPackage(frame, file);
  if (est::matchFileExt(file, L".xml")) return processDescription(frame, file);
  return {};
}

void runNamedProcess(KqtDuctFrame& frame, const std::wstring& process) {
  if (process.empty()) return;
  const int index = FindBatchTask(frame, process);
  if (index < 0) {
    app().message(&frame, app().text(kNoSuchProcessText) + L" \"" + process + L"\"", app().text(kNoSuchProcessTitle),
                  est::kMbIconWarning);
    return;
  }
  RunExportProcess(frame, index, true, nullptr);
}

// Moves `from` to `to`, replacing a file there; false when it did not move.
bool moveReplacing(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
}

}  // namespace

int StartBatchMonitor(KqtDuctFrame& frame, std::chrono::milliseconds poll) {
  if (frame.batchMonitor) return 0;
  CloseAllChildren(frame);
  const std::optional<BatchFolders> folders = batchFolders();
  if (!folders) return 0;
  std::error_code error;
  fs::create_directories(folders->process, error);
  if (!fs::is_directory(folders->process, error)) return 0;
  for (const fs::path& folder : {folders->pending, folders->work, folders->complete})
    fs::create_directories(folder, error);

  frame.processingMsg = std::make_unique<est::ProcessingMsg>(&frame, kProcessingText);
  frame.processingMsg->show(est::kSwShow);
  frame.batchMonitor =
      std::make_unique<est::SpoolFileMonitor>(app().ui(), folders->pending, kBatchFileMasks, kMonitorValue, poll);
  frame.batchMonitor->setOnFileFound([&frame](est::SpoolMonitorEvt& event) { return OnBatchFileFound(frame, event); });
  est::ProcessingMsg* message = frame.processingMsg.get();
  frame.batchMonitor->setOnTick([message] { message->tick(); });
  if (!frame.batchMonitor->go()) {
    DeleteBatchMonitor(frame);
    return 0;
  }
  return 1;
}

void DeleteBatchMonitor(KqtDuctFrame& frame) {
  if (frame.batchMonitor) frame.batchMonitor->removeOnTick();
  // The monitor goes first: its ticks reach the message window.
  frame.batchMonitor.reset();
  frame.processingMsg.reset();
  // What was found and not yet taken stays in PENDING for the next monitor.
  frame.pendingBatchFiles.clear();
}

namespace {

// Moves one found file through WORK into COMPLETE, with its log beside it.
void takeBatchFile(KqtDuctFrame& frame, const fs::path& found) {
  const std::optional<BatchFolders> folders = batchFolders();
  if (!folders) return;
  const fs::path name = found.filename();
  const fs::path work = folders->work / name;
  const fs::path complete = folders->complete / name;
  const fs::path work_log = est::replaceFileExt(work, L".log");
  const fs::path complete_log = est::replaceFileExt(complete, L".log");
  if (!moveReplacing(found, work)) return;
  ProcessBatchFile(frame, work, work_log);
  std::error_code error;
  fs::remove(complete_log, error);
  if (fs::exists(work_log, error)) moveReplacing(work_log, complete_log);
  fs::remove(complete, error);
  moveReplacing(work, complete);
}

}  // namespace

int OnBatchFileFound(KqtDuctFrame& frame, est::SpoolMonitorEvt& event) {
  // A report that arrives while a file is being processed (a dialog of that
  // run lets it through) waits its turn: a nested run would start a new job
  // under the one in hand.
  if (frame.batchRunInProgress) {
    frame.pendingBatchFiles.push_back(event.filename());
    return 0;
  }
  if (frame.processingMsg) frame.processingMsg->show(est::kSwHide);
  takeBatchFile(frame, event.filename());
  while (!frame.pendingBatchFiles.empty() && frame.batchMonitor) {
    const fs::path next = frame.pendingBatchFiles.front();
    frame.pendingBatchFiles.pop_front();
    takeBatchFile(frame, next);
  }
  if (frame.processingMsg) frame.processingMsg->show(est::kSwShow);
  return 0;
}

int ProcessBatchFile(KqtDuctFrame& frame, const fs::path& batch_file, const fs::path& named_log_file) {
  // A batch file named "*.log" would be its own log, emptied before it is read.
  const fs::path log_file = named_log_file == batch_file ? fs::path(batch_file.native() + ".log") : named_log_file;
  frame.batchRunInProgress = true;
  est::SimpleFile log;
  if (!log.openForWriting(log_file)) {
    app().message(&frame, app().text(kLogNotOpenText) + L"\n\n" + log_file.wstring(), app().text(kLogNotOpenTitle),
                  est::kMbIconError);
  }
  std::wstring collected;
  app().lockYesToAll();
  app().setSuppressedLog(&collected);

  const Outcome outcome = processByKind(frame, batch_file);
  if (outcome.processed) {
    frame.jobSaved = true;
    runNamedProcess(frame, outcome.process);
    if (outcome.save) SaveJobPrompt(frame, true);
  }

  if (!collected.empty() && log.isOpen()) log.print(collected);
  app().unlockYesToAll();
  app().setSuppressedLog(nullptr);
  const bool opened = log.isOpen();
  const bool written = log.written();
  log.close();
  std::error_code error;
  if (opened && !written) fs::remove(log_file, error);
  JobAction(frame, kActionAfterChildClosed);
  frame.batchRunInProgress = false;
  return outcome.processed ? 1 : 0;
}

}  // namespace costra
