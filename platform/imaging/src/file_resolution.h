// What the decoder does not keep of a file's header: whether it states a
// resolution at all and in which unit, and (for TIFF, page by page) its
// orientation, its pages and what each page is, and whether the decoder
// can read the page safely.
// Read by small bounded parsers of the formats' own headers and by libtiff.
#pragma once

#include <string>

namespace Pixor::detail {

// A resolution of 0 states none.
struct HeaderFacts {
  int unit = 0;  // 1 per centimetre, 2 per inch, 0 none
  double x = 0.0;
  double y = 0.0;
  int orientation = 0;  // the orientation tag less one
  int frames = 1;       // a TIFF's pages
  int frameKind = 0;    // the page's FrameKind
  bool frameFound = true;  // false: the page's header could not be read
  // A TIFF page of more than one bit per sample that does not state its
  // samples per pixel: the decoder then reads past its own rows.
  bool samplesUnstated = false;
};

// Facts of the header of the file's frame for the decoder's format (every
// format but TIFF has its facts in its first frame); none for formats
// whose headers are not read here.
HeaderFacts readHeaderFacts(const std::string& path, int backendFormat, int frame = 0);

}  // namespace Pixor::detail
