/*
 * Gets the shared JobEventInfo out of an event's type-erased record, or null if it holds another
 * type.
 */
#include "estimating/job_events.h"

#include <any>

namespace Norvane::Estimating {

std::shared_ptr<JobEventInfo> jobEventRecord(const Event& event) {
  const auto* record = std::any_cast<std::shared_ptr<JobEventInfo>>(&event.record);
  return record != nullptr ? *record : nullptr;
}

}  // namespace Norvane::Estimating
