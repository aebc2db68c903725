// The command line's record of printed messages.
#include "cadhost/kv_ut_print.h"

#include <cstdarg>
#include <string>

namespace {

// Counted in UTF-16 units across the whole record, so 262144 units are kept and the oldest go
// first.
constexpr std::size_t kMaxKeptUnits = 1u << 18;

std::u16string& printed() {
  static std::u16string text;
  return text;
}

}  // namespace

int kvutPrintf(const KvChar* format, ...) {
  if (format == nullptr) return 0;
  std::u16string out;
  va_list args;
  va_start(args, format);
  for (const KvChar* p = format; *p != 0; ++p) {
    // A "%" before another letter, or at the end where p[1] is the terminator, is copied as text
    // and takes no argument.
    if (*p != u'%' || (p[1] != u's' && p[1] != u'd' && p[1] != u'%')) {
      out.push_back(*p);
      continue;
    }
    ++p;
    if (*p == u'%') {
      out.push_back(u'%');
    } else if (*p == u's') {
      // A null string prints nothing, yet its argument is consumed, so later ones stay in step.
      if (const KvChar* text = va_arg(args, const KvChar*)) out.append(text);
    } else {
      for (char c : std::to_string(va_arg(args, int))) out.push_back(static_cast<KvChar>(c));
    }
  }
  va_end(args);
  std::u16string& kept = printed();
  kept.append(out);
  if (kept.size() > kMaxKeptUnits) kept.erase(0, kept.size() - kMaxKeptUnits);
  // Counts the whole message, even when the record was trimmed.
  return static_cast<int>(out.size());
}

KvString kvutPrintedText() { return KvString(printed().c_str()); }

void kvutClearPrintedText() { printed().clear(); }
