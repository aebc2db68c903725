// How a drawing file stores text. Releases before AC1021 keep it in the
// drawing's code page ($DWGCODEPAGE) and write characters outside that code
// page as \U+XXXX escapes; AC1021 and later keep UTF-8. In every release
// control characters are written as a caret and a letter ("^J") and a caret
// itself as "^ ", DEL and the C1 controls as \U+ escapes, and so is any
// character the code page would give a control byte, so that no value can
// break the line structure.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cadhost/kv_string.h"

class DxfTextCodec {
 public:
  // UTF-8, as AC1021 and later store text.
  DxfTextCodec();
  ~DxfTextCodec();
  DxfTextCodec(DxfTextCodec&&) noexcept;
  DxfTextCodec& operator=(DxfTextCodec&&) noexcept;

  // The code page a $DWGCODEPAGE value names ("ANSI_1252", "ANSI_932",
  // "DOS850", "ISO8859-2", in any case): one of the format's code pages that
  // keep ASCII as it is. Any other name (an EBCDIC page among them) gives
  // ANSI_1252, and knowsCodePage() answers false so the caller can say so.
  static DxfTextCodec forCodePage(std::string_view dwgCodePage);

  bool isUtf8() const { return iconvName_.empty(); }
  bool knowsCodePage() const { return known_; }
  // The $DWGCODEPAGE value of the code page in use ("ANSI_1252"); empty for UTF-8.
  const std::string& codePageName() const { return codePageName_; }

  // File bytes to host text, escapes decoded. Bytes that are not valid in
  // the encoding become U+FFFD.
  KvString decode(std::string_view bytes) const;
  // Host text to file bytes, appended to `out`.
  void encode(std::u16string_view text, std::string& out) const;

 private:
  struct Converters;
  std::string iconvName_;     // "CP1252"; empty for UTF-8
  std::string codePageName_;  // "ANSI_1252"
  bool known_ = true;
  // Conversion state lives in them, so a codec serves one thread at a time.
  std::unique_ptr<Converters> converters_;
};
