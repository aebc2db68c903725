// The most work the script interpreter's pattern matcher can do for one call
// of find, match, gmatch or gsub, worked out before the call.
//
// The matcher runs in C, where the instruction count of a run does not tick,
// and it backtracks: ".-.-.-b" over a long text without a "b" takes time
// that grows with the text's length to the power of the repetitions. So the
// sandbox charges each search this bound up front and refuses a search whose
// bound is over what is left of the run's budget.
//
// The bound counts the matcher's steps (one per item tried at one place in
// the text, one per character a class, "%b" or back-reference looks at),
// from the pattern's items and the text itself: a repetition only extends
// over characters its class accepts, so "^%s*(.-)%s*$" on a long text costs
// about three steps a character while ".-.-b" costs its true square. It is
// never below what the matcher does; back-references and frontiers are
// counted as if they always matched.
#pragma once

#include <cstdint>
#include <string_view>

namespace Norvane::Estimating {

enum class MatchStarts {
  kAnchorHonoured,  // find, match, gsub: a leading '^' tries one place only
  kEveryPlace,      // gmatch: '^' is an ordinary character
};

// The bound for searching `subject` for `pattern`, or any value of at least
// `cap` when the bound (or the work of finding it) reaches `cap`. The work of
// finding it, counted as (pattern length + 1) x (subject length + 1), is
// refused in the same way before it is done. A plain search (find's fourth
// argument, or a pattern without special characters) is `PlainFindCost`.
std::uint64_t PatternMatchCost(std::string_view subject, std::string_view pattern, MatchStarts starts,
                               std::uint64_t cap);

// Comparing the pattern at every place of the subject.
std::uint64_t PlainFindCost(std::string_view subject, std::string_view pattern);

// True when the matcher treats `pattern` as plain text.
bool HasNoPatternSpecials(std::string_view pattern);

}  // namespace Norvane::Estimating
