// The main window's placement, kept in the program's registry key as
// "AppStartPos" ("x,y") and "AppStartSize" ("w,h", "MAXIMIZE" or empty).
#include <algorithm>
#include <charconv>
#include <cwctype>
#include <optional>
#include <string>

#include "costra/command_line.h"
#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/startup.h"
#include "estimating/registry_key.h"

namespace costra {
namespace {

constexpr wchar_t kPositionValue[] = L"AppStartPos";
constexpr wchar_t kSizeValue[] = L"AppStartSize";
constexpr wchar_t kMaximised[] = L"MAXIMIZE";

// The default size, 310 by 200 dialog units, in pixels of the usual
// dialog font (a unit is a quarter of its 7-pixel average width and an
// eighth of its 16-pixel height).
constexpr int kDefaultWidth = 310 * 7 / 4;
constexpr int kDefaultHeight = 200 * 16 / 8;

// The smallest and largest rectangle a stored placement may give; a
// position keeps at least this much of the window reachable.
constexpr int kMinimumSide = 100;
constexpr int kMaximumSide = 16384;
constexpr int kReachable = 50;

std::wstring pair(int a, int b) { return std::to_wstring(a) + L"," + std::to_wstring(b); }

// The first and second comma-separated integers of a value.
std::optional<std::pair<int, int>> readPair(const std::wstring& text) {
  const auto comma = text.find(L',');
  if (comma == std::wstring::npos) return std::nullopt;
  auto number = [](std::wstring_view part) -> std::optional<int> {
    part = trimBlanks(part);
    if (part.empty()) return std::nullopt;
    std::string narrow;
    for (wchar_t c : part) {
      if (c > 0x7f) return std::nullopt;
      narrow.push_back(static_cast<char>(c));
    }
    int value = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (error != std::errc{} || end != narrow.data() + narrow.size()) return std::nullopt;
    return value;
  };
  const auto a = number(text.substr(0, comma));
  const auto b = number(text.substr(comma + 1));
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

// Keeps a stored rectangle usable: a sane size and a position that leaves
// part of the window on a screen of the largest size the program supports.
est::Rect validateWindowPos(est::Rect rect) {
  rect.width = std::clamp(rect.width, kMinimumSide, kMaximumSide);
  rect.height = std::clamp(rect.height, kMinimumSide, kMaximumSide);
  rect.left = std::clamp(rect.left, kReachable - rect.width, kMaximumSide - kReachable);
  rect.top = std::clamp(rect.top, 0, kMaximumSide - kReachable);
  return rect;
}

}  // namespace

void SaveSettings(KqtDuctFrame& frame) {
  if (frame.forcedClose) return;
  const est::WindowPlacement placement = frame.placement();
  std::wstring position = pair(placement.normal.left, placement.normal.top);
  std::wstring size;
  switch (placement.show_state) {
    case est::kSwHide:
    case est::kSwShowMinimized:
    case est::kSwMinimize:
      position.clear();
      break;
    case est::kSwShowMaximized:
      size = kMaximised;
      break;
    default:
      size = pair(placement.normal.width, placement.normal.height);
  }
  est::RegistryKey key(est::appRegKey(kProgramName), est::kRegistryWrite);
  key.writeText(kPositionValue, position);
  key.writeText(kSizeValue, size);
  key.unlock();
  if (frame.configurationLoaded) WriteSettings(frame);
}

bool RestorePlacement(KqtDuctFrame& frame) {
  est::RegistryKey key(est::appRegKey(kProgramName), est::kRegistryRead);
  const std::wstring position = key.readText(kPositionValue).value_or(L"");
  const std::wstring size = key.readText(kSizeValue).value_or(L"");
  key.unlock();
  if (position.empty() || size.empty()) return false;

  est::Rect rect{0, 0, kDefaultWidth, kDefaultHeight};
  if (const auto xy = readPair(position)) {
    rect.left = xy->first;
    rect.top = xy->second;
  }
  bool usable_size = false;
  // The choice of letter case is ours: the stored word matches in any case.
  const bool maximised = size.size() == std::size(kMaximised) - 1 &&
                         std::equal(size.begin(), size.end(), kMaximised,
                                    [](wchar_t a, wchar_t b) { return static_cast<wchar_t>(std::towupper(a)) == b; });
  if (!maximised) {
    if (const auto wh = readPair(size); wh && wh->first != 0 && wh->second != 0) {
      rect.width = wh->first;
      rect.height = wh->second;
      usable_size = true;
    }
  }
  frame.move(validateWindowPos(rect), true);
  return usable_size;
}

}  // namespace costra
