// The shell's analytics client (GenericQMP over the desktop analytics SDK,
// analytics/qmp_sdk.h): one session from Start to Stop; the option page
// records the user's consent. Nothing leaves the machine.
#pragma once

#include <memory>
#include <string>

namespace Norvane::Estimating {

class Window;

class GenericQMP {
 public:
  virtual ~GenericQMP() = default;
  // Starts the session: product name, product id, version, a level, the
  // test flag and a reserved value.
  virtual bool start(const std::string& product, const std::string& id, const std::wstring& version, int level,
                     bool test, int reserved) = 0;
  virtual void showOptions(Window* owner, bool first_run) = 0;
  // TrackEvent: one named event of the program ("EXEC_PROCESS") with a value.
  virtual void trackEvent(const std::string& name, int value) = 0;
  virtual void finish() = 0;
  virtual void stop() = 0;
  virtual bool started() const = 0;
};

// NrvnQMPWrapper: the client over the SDK.
std::unique_ptr<GenericQMP> makeQmpWrapper();
// SetQMP / GetQMPWrapper: the client the program registered, or null.
void setQmp(GenericQMP* client);
GenericQMP* qmpWrapper();

}  // namespace Norvane::Estimating
