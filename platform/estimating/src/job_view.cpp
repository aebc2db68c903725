/*
 * Gathers a job's info, its other objects and pointers to all or some of its items into one view.
 * The items stay the job's own, so a view must not be used after they are deleted.
 */
#include "estimating/job_view.h"

namespace Norvane::Estimating {
namespace {

JobView describing(const MerrowJob& job) {
  JobView view;
  view.info = job.info();
  if (job.isOpen()) view.info.file = job.file();
  for (std::size_t kind = 0; kind < kJobObjectKinds; ++kind)
    view.objects[kind] = job.objects(static_cast<JobObjectKind>(kind));
  return view;
}

}  // namespace

JobView JobView::of(const MerrowJob& job) {
  JobView view = describing(job);
  view.items.reserve(job.items().size());
  for (const auto& item : job.items()) view.items.push_back(item.get());
  return view;
}

// Keeps the order and any repeats of `positions`; those outside the job are skipped.
JobView JobView::selection(const MerrowJob& job, const std::vector<int>& positions) {
  JobView view = describing(job);
  const auto& items = job.items();
  for (const int position : positions) {
    if (position >= 0 && static_cast<std::size_t>(position) < items.size())
      view.items.push_back(items[static_cast<std::size_t>(position)].get());
  }
  return view;
}

}  // namespace Norvane::Estimating
