// Which form a stream or a drawing release has.
#include "modeler/kv_krn_save_file.h"
#include "save_file/stream_rules.h"

namespace KvModeler::SaveFile {

bool formOf(const std::vector<std::uint8_t>& bytes, Form& form) {
  if (hasBinarySignature(bytes)) {
    form = Form::kBinary;
    return true;
  }
  // The text form opens with its version number.
  std::size_t at = 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  const std::size_t digits = at;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') ++at;
  if (at == digits || at == bytes.size() || (bytes[at] != ' ' && bytes[at] != '\t' && bytes[at] != '\n')) return false;
  form = Form::kText;
  return true;
}

Form formForRelease(std::string_view release) {
  // Release codes compare as their text: "AC1024" (2010) is the last one in the text form.
  return release > std::string_view("AC1024") ? Form::kBinary : Form::kText;
}

}  // namespace KvModeler::SaveFile
