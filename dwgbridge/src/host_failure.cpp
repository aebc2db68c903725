/*
 * Words the reasons given when the host cannot open or save a drawing. readDrawing asks the host
 * to read and, when refused, hands the status to hostFileFailure, which prefers the database's own
 * message to the status's general text and joins the pieces through failureText.
 */
#include "host_failure.h"

#include <string>

#include "bridge_state.h"

namespace dwgbridge {

KvString failureText(const KvChar* lead, const KvChar* drawingPath, const KvChar* reason) {
  KvString text(lead);
  text.append(drawingPath);
  text.append(u": ");
  text.append(reason);
  return text;
}

KvString hostFileFailure(const KvChar* lead, const KvChar* hostLead, const KvChar* drawingPath,
                         const KvDbDatabase& database, Kv::ErrorStatus status) {
  const KvString& message = database.lastFileMessage();
  if (message.isEmpty()) return failureText(lead, drawingPath, Kv::errorStatusText(status));
  KvString named(hostLead);
  named.append(drawingPath);
  named.append(u": ");
  std::u16string reason(message.view());
  // With the drawing "a.dwg", "cannot open drawing a.dwg: file locked" leaves "file locked"; a
  // message that starts differently is kept whole.
  if (reason.starts_with(named.view())) reason.erase(0, named.length());
  return failureText(lead, drawingPath, reason.c_str());
}

bool readDrawing(KvDbDatabase& database, const KvChar* drawingPath) {
  const Kv::ErrorStatus status = database.readDwgFile(drawingPath, KvDb::kReadSharingAll, false, nullptr);
  if (status == Kv::eOk) return true;
  LastErrorText() = hostFileFailure(u"Cannot open drawing ", u"cannot open drawing ", drawingPath, database, status);
  return false;
}

}  // namespace dwgbridge
