// A job as a print run sees it (the temporary job of a print): a copy of the
// open job's information and other objects, and its items borrowed, not
// copied. The job that owns the items must outlive the view and must not
// change its item list while the view is in use; the view never deletes an
// item, so giving the items back is simply forgetting them. UI thread only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "estimating/job.h"

namespace Norvane::Estimating {

struct JobView {
  JobInfo info;
  std::array<std::vector<std::wstring>, kJobObjectKinds> objects;
  std::vector<const ItemStruct*> items;  // the owning job's items

  // Every item of `job`, in order.
  static JobView of(const MerrowJob& job);
  // The items of `job` at `positions` (from 0), in the given order;
  // positions outside the item list are skipped.
  static JobView selection(const MerrowJob& job, const std::vector<int>& positions);
  // Empties the item list without deleting an item.
  void giveBack() { items.clear(); }
};

}  // namespace Norvane::Estimating
