#include "script_match_cost.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace Norvane::Estimating {
namespace {

// Counts stay below this, so adding two never overflows.
constexpr std::uint64_t kMaxCap = std::uint64_t{1} << 62;

// The characters that make the matcher read a text as a pattern.
constexpr char kSpecials[] = "^$*+?.([%-";

class Saturating {
 public:
  explicit Saturating(std::uint64_t cap) : cap_(std::min(cap, kMaxCap)) {}
  std::uint64_t cap() const { return cap_; }
  std::uint64_t add(std::uint64_t a, std::uint64_t b) const { return std::min(cap_, a + b); }
  std::uint64_t times(std::uint64_t a, std::uint64_t b) const {
    if (a != 0 && b > cap_ / a) return cap_;
    return std::min(cap_, a * b);
  }

 private:
  std::uint64_t cap_;
};

// One thing the matcher tries at a place in the text. A class is kept as the
// pattern text that spells it: ".", "%a", "[...]" or one character.
struct Item {
  enum Kind { kClass, kZeroWidth, kEndAnchor, kBalance, kBackReference } kind;
  std::string_view text{};
  char repetition = 0;  // '?', '*', '+', '-' or none
};

bool MatchesClassLetter(unsigned char c, unsigned char letter) {
  bool matches = false;
  switch (std::tolower(letter)) {
    case 'a': matches = std::isalpha(c); break;
    case 'c': matches = std::iscntrl(c); break;
    case 'd': matches = std::isdigit(c); break;
    case 'g': matches = std::isgraph(c); break;
    case 'l': matches = std::islower(c); break;
    case 'p': matches = std::ispunct(c); break;
    case 's': matches = std::isspace(c); break;
    case 'u': matches = std::isupper(c); break;
    case 'w': matches = std::isalnum(c); break;
    case 'x': matches = std::isxdigit(c); break;
    default: return letter == c;
  }
  return std::isupper(letter) ? !matches : matches;
}

// `set` is "[...]" with its closing bracket.
bool MatchesSet(unsigned char c, std::string_view set) {
  std::size_t at = 1;
  const std::size_t end = set.size() - 1;
  bool accepts = true;
  if (set[at] == '^') {
    accepts = false;
    ++at;
  }
  for (; at < end; ++at) {
    const auto here = static_cast<unsigned char>(set[at]);
    if (here == '%' && at + 1 < end) {
      ++at;
      if (MatchesClassLetter(c, static_cast<unsigned char>(set[at]))) return accepts;
    } else if (at + 2 < end && set[at + 1] == '-') {
      at += 2;
      if (here <= c && c <= static_cast<unsigned char>(set[at])) return accepts;
    } else if (here == c) {
      return accepts;
    }
  }
  return !accepts;
}

bool MatchesClass(unsigned char c, std::string_view cls) {
  switch (cls[0]) {
    case '.': return true;
    case '%': return MatchesClassLetter(c, static_cast<unsigned char>(cls[1]));
    case '[': return MatchesSet(c, cls);
    default: return static_cast<unsigned char>(cls[0]) == c;
  }
}

// Where the class starting at `at` ends, or npos for a malformed one (the
// matcher stops with an error when it reaches it).
std::size_t ClassEnd(std::string_view pattern, std::size_t at) {
  const char first = pattern[at++];
  if (first == '%') return at < pattern.size() ? at + 1 : std::string_view::npos;
  if (first != '[') return at;
  if (at < pattern.size() && pattern[at] == '^') ++at;
  while (true) {
    if (at >= pattern.size()) return std::string_view::npos;
    if (pattern[at++] == '%' && at < pattern.size()) ++at;
    if (at < pattern.size() && pattern[at] == ']') return at + 1;
  }
}

// The items of `pattern` up to its end or up to a malformed item; the
// matcher never goes past a malformed item, so the bound need not either.
std::vector<Item> ParseItems(std::string_view pattern) {
  std::vector<Item> items;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const char c = pattern[at];
    const char next = at + 1 < pattern.size() ? pattern[at + 1] : '\0';
    if (c == '(' || c == ')') {
      items.push_back({Item::kZeroWidth});
      at += c == '(' && next == ')' ? 2 : 1;
    } else if (c == '$' && at + 1 == pattern.size()) {
      items.push_back({Item::kEndAnchor});
      ++at;
    } else if (c == '%' && next == 'b') {
      if (at + 3 >= pattern.size()) break;
      items.push_back({Item::kBalance, pattern.substr(at + 2, 1)});
      at += 4;
    } else if (c == '%' && next == 'f') {
      at += 2;
      if (at >= pattern.size() || pattern[at] != '[') break;
      const std::size_t end = ClassEnd(pattern, at);
      if (end == std::string_view::npos) break;
      items.push_back({Item::kZeroWidth});
      at = end;
    } else if (c == '%' && std::isdigit(static_cast<unsigned char>(next))) {
      items.push_back({Item::kBackReference});
      at += 2;
    } else {
      const std::size_t end = ClassEnd(pattern, at);
      if (end == std::string_view::npos) break;
      Item item{Item::kClass, pattern.substr(at, end - at)};
      at = end;
      if (at < pattern.size() && std::strchr("?*+-", pattern[at]) != nullptr) item.repetition = pattern[at++];
      items.push_back(item);
    }
  }
  return items;
}

// steps[s]: the most steps the matcher takes from the item after `item` at
// place s of the subject (s = subject.size() is the end). Returns the same
// for `item` itself.
std::vector<std::uint64_t> StepsBefore(const Item& item, std::string_view subject,
                                       const std::vector<std::uint64_t>& steps, const Saturating& sum) {
  const std::size_t n = subject.size();
  std::vector<std::uint64_t> here(n + 1, 1);
  switch (item.kind) {
    case Item::kEndAnchor:
      return here;
    case Item::kZeroWidth:
      for (std::size_t s = 0; s <= n; ++s) here[s] = sum.add(1, steps[s]);
      return here;
    case Item::kBalance:
    case Item::kBackReference: {
      // Scans up to the end, then goes on from one place after it.
      std::uint64_t best_after = steps[n];
      for (std::size_t s = n + 1; s-- > 0;) {
        best_after = std::max(best_after, steps[s]);
        const bool scans = item.kind == Item::kBackReference || (s < n && subject[s] == item.text[0]);
        if (scans) here[s] = sum.add(1 + (n - s), best_after);
      }
      return here;
    }
    case Item::kClass:
      break;
  }
  // run: how far the class extends from s; reach: the steps from every place
  // a repetition may stop at, s up to s + run.
  std::uint64_t run = 0;
  std::uint64_t reach = steps[n];
  for (std::size_t s = n + 1; s-- > 0;) {
    const bool accepts = s < n && MatchesClass(static_cast<unsigned char>(subject[s]), item.text);
    const std::uint64_t one = accepts ? steps[s + 1] : 0;
    const std::uint64_t run_after = run;
    const std::uint64_t reach_after = reach;
    run = accepts ? run + 1 : 0;
    reach = accepts ? sum.add(steps[s], reach) : steps[s];
    switch (item.repetition) {
      case '?': here[s] = sum.add(sum.add(1, one), steps[s]); break;
      case '*':
      case '-': here[s] = sum.add(run + 1, reach); break;
      case '+': here[s] = accepts ? sum.add(run_after + 2, reach_after) : 1; break;
      default: here[s] = sum.add(1, one); break;
    }
  }
  return here;
}

}  // namespace

bool HasNoPatternSpecials(std::string_view pattern) {
  return pattern.find_first_of(std::string_view(kSpecials, sizeof kSpecials - 1)) == std::string_view::npos;
}

std::uint64_t PlainFindCost(std::string_view subject, std::string_view pattern) {
  const Saturating sum(kMaxCap);
  return sum.times(subject.size() + 1, pattern.size() + 1);
}

std::uint64_t PatternMatchCost(std::string_view subject, std::string_view pattern, MatchStarts starts,
                               std::uint64_t cap) {
  const Saturating sum(cap);
  const std::uint64_t finding = sum.times(pattern.size() + 1, subject.size() + 1);
  if (finding >= sum.cap()) return sum.cap();

  const bool anchored = starts == MatchStarts::kAnchorHonoured && pattern.starts_with('^');
  const std::vector<Item> items = ParseItems(anchored ? pattern.substr(1) : pattern);
  std::size_t widest = 1;
  std::vector<std::uint64_t> steps(subject.size() + 1, 1);
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    widest = std::max(widest, item->text.size());
    steps = StepsBefore(*item, subject, steps, sum);
  }

  // Unanchored, each place is tried, and gsub or gmatch may try a place
  // twice (once more after an empty match ends there).
  std::uint64_t tries = 0;
  for (const std::uint64_t from_here : steps)
    tries = anchored ? std::max(tries, from_here) : sum.add(tries, sum.times(2, from_here));
  // A set is read character by character at every step that tests it.
  return sum.add(finding, sum.times(tries, widest));
}

}  // namespace Norvane::Estimating
