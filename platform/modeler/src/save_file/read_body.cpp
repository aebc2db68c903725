// Reads a stream of either form into a body: the records first (the form
// readers), then the shape (build_topology), then the modeller's body over
// it. The first failure names the record and ends the read.
#include <TopoDS_Shape.hxx>

#include <new>
#include <string>
#include <string_view>

#include "modeler/kv_krn_save_file.h"
#include "save_file/build_topology.h"
#include "save_file/save_records.h"

namespace KvModeler::SaveFile {
namespace {

ReadOutcome readWhole(const std::vector<std::uint8_t>& bytes) {
  ReadOutcome outcome;
  Form form = Form::kText;
  if (!formOf(bytes, form)) {
    outcome.note = "The bytes are not the modeller's save data in either form.";
    return outcome;
  }
  Document document;
  std::string reason;
  const bool parsed =
      form == Form::kText
          ? parseText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), document, reason)
          : parseBinary(bytes, document, reason);
  if (!parsed) {
    outcome.note = "Cannot read the records of the save data: " + reason + ".";
    return outcome;
  }
  TopoDS_Shape shape;
  std::string note;
  if (!buildShape(document, shape, reason, note)) {
    outcome.note = "Cannot build a body from the save data: " + reason + ".";
    return outcome;
  }
  std::string kernelReason;
  // The modeller catches the kernel's failures and gives their reason.
  ENTITY* body = Create::bodyFromShape(shape, &kernelReason);
  if (body == nullptr) {
    outcome.note = "The modeller refuses the shape of the save data: " + kernelReason + ".";
    return outcome;
  }
  outcome.body.reset(body);
  outcome.note = note;
  return outcome;
}

}  // namespace

// Memory is the one bound the stream's own size does not set (each value
// of the text form takes more room parsed than written): a stream too
// large to hold is refused like any other.
ReadOutcome readBody(const std::vector<std::uint8_t>& bytes) {
  try {
    return readWhole(bytes);
  } catch (const std::bad_alloc&) {
    ReadOutcome outcome;
    outcome.note = "The save data is too large to read.";
    return outcome;
  }
}

}  // namespace KvModeler::SaveFile
