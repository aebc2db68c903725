/*
 * Translates key numbers by ranges and a table, and modifier bits by a table, with no state. Both
 * modifier functions walk the same rows, so a modifier added there reaches accelerators and
 * simulated presses together.
 */
#include "wx_keys.h"

#include <wx/accel.h>
#include <wx/defs.h>

#include "estimating/window.h"

namespace Norvane::Estimating {
namespace {

struct KeyCode {
  int key;
  int toolkit;
};

constexpr KeyCode kNamedKeys[] = {
    {0x08, WXK_BACK},   {0x09, WXK_TAB},      {0x0D, WXK_RETURN}, {0x1B, WXK_ESCAPE}, {0x20, WXK_SPACE},
    {0x21, WXK_PAGEUP}, {0x22, WXK_PAGEDOWN}, {0x23, WXK_END},    {0x24, WXK_HOME},   {0x25, WXK_LEFT},
    {0x26, WXK_UP},     {0x27, WXK_RIGHT},    {0x28, WXK_DOWN},   {0x2D, WXK_INSERT}, {0x2E, WXK_DELETE},
};

constexpr int kFirstFunctionKey = 0x70;  // F1
constexpr int kLastFunctionKey = 0x87;   // F24

struct Modifier {
  int model;
  int accelerator;
  int simulator;
};

constexpr Modifier kModifiers[] = {
    {kModShift, wxACCEL_SHIFT, wxMOD_SHIFT},
    {kModControl, wxACCEL_CTRL, wxMOD_CONTROL},
    {kModAlt, wxACCEL_ALT, wxMOD_ALT},
};

}  // namespace

int toolkitKeyCode(int key) {
  // Only upper-case codes count as letters: 'p' is 0x70, which the next test takes for F1.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return key;
  // Function keys are consecutive on both sides, so the offset carries over: 0x74 gives WXK_F1 +
  // 4, which is F5.
  if (key >= kFirstFunctionKey && key <= kLastFunctionKey) return WXK_F1 + (key - kFirstFunctionKey);
  for (const KeyCode& named : kNamedKeys)
    if (named.key == key) return named.toolkit;
  return 0;
}

int acceleratorFlags(int modifiers) {
  int flags = wxACCEL_NORMAL;
  for (const Modifier& modifier : kModifiers)
    if (modifiers & modifier.model) flags |= modifier.accelerator;
  return flags;
}

int simulatorModifiers(int modifiers) {
  int flags = wxMOD_NONE;
  for (const Modifier& modifier : kModifiers)
    if (modifiers & modifier.model) flags |= modifier.simulator;
  return flags;
}

}  // namespace Norvane::Estimating
