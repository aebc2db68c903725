// The modeller's save data: the stream a drawing keeps for each 3D solid,
// region, body and surface. Drawings of releases 2000 to 2010 keep it in its
// text form, drawings of 2013 and later in its binary form. Bodies are read
// from a stream into OpenCASCADE shapes and written to a stream from any
// body of the modeller.
//
// Streams come from files made by other programs: reading is bounded by the
// bytes given (every count and length is checked against what remains), and
// a stream that cannot be read gives no body and the reason, never a crash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/kv_krn_body.h"

namespace KvModeler::SaveFile {

enum class Form { kText, kBinary };

// The form a stream is in, told by its first bytes; false for neither.
bool formOf(const std::vector<std::uint8_t>& bytes, Form& form);

// The form a drawing of the release (its release code, "AC1015" for 2000
// ... "AC1032" for 2018) keeps its streams in: text up to "AC1024", binary
// from "AC1027".
Form formForRelease(std::string_view release);

struct ReadOutcome {
  // The body of every lump the stream holds; null when none could be read.
  OwnedBody body;
  // Why there is no body; or, with a body, what was passed over or mended
  // on the way (empty for a clean read). One sentence per finding.
  std::string note;
};

// Reads a stream of either form (the text form as plain text: the drawing's
// character substitution already undone, lines joined with '\n').
ReadOutcome readBody(const std::vector<std::uint8_t>& bytes);

// The stream of a body in the form and at the format version a drawing of
// the release keeps. False, with the reason and `bytes` untouched, for
// anything but a body or a body whose geometry the stream cannot hold.
bool writeBody(const ENTITY* body, std::string_view release, std::vector<std::uint8_t>& bytes, std::string* reason);

}  // namespace KvModeler::SaveFile
