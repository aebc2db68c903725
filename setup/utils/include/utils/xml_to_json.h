// ConvertXmlToJson: the JSON form in which Setup reads every XML manifest, so
// that all code reads manifest entries as JSON members.
//
// The document becomes one object with a member per top-level element. An
// element becomes null (no attributes, no content), a string (no attributes,
// only text), or an object holding its attributes as string members, then its
// children under their names and its text or CDATA under "#value"; a name
// repeated among the children of one element becomes an array in document
// order. Values are never numbers or booleans.
#pragma once

#include <string>

namespace Norvane::KWZUtils {

// Converts the zero-terminated UTF-8 document in `xml`, which is parsed in
// place and changed, to compact JSON text. A malformed document, or one whose
// elements nest deeper than 256 levels, raises rapidxml::parse_error (a
// std::exception whose text names the fault); it is not caught here.
std::string ConvertXmlToJson(char* xml);

}  // namespace Norvane::KWZUtils
