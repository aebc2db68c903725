#include "mesh_settings.h"

#include <string>
#include <string_view>

#include "leading_number.h"
#include "win/profile.h"

namespace dwgbridge {
namespace {

// The file in the current folder, named with a folder so it is never looked
// for elsewhere.
constexpr const wchar_t* kSettingsFile = L"./mesh.ini";
// Each text value is read into this many characters, its terminator
// included.
constexpr Norvane::Win::DWORD kTextUnits = 20;

struct KindSection {
  const wchar_t* name;
  const wchar_t* angleDefault;  // null: the angle "Common" gives
};

// In SurfaceKind order.
constexpr KindSection kKindSections[kSurfaceKindCount] = {
    {L"Plane", L"90"}, {L"Sphere", nullptr},      {L"Torus", nullptr},         {L"Cylinder", nullptr},
    {L"Cone", nullptr}, {L"NurbSurface", L"30"}, {L"EllipCylinder", nullptr}, {L"EllipCone", nullptr},
};

// One section's values as read, before the texts become numbers: a kind's
// section takes "Common"'s texts, not its numbers, as its defaults.
struct SectionValues {
  std::int32_t maxSubDiv = 1000000;
  std::wstring maxNodeSpacing = L"1000000";
  std::wstring angTol = L"0";
  std::wstring distTol = L"0.5";
  std::wstring maxAspectRatio = L"1000000";
};

std::wstring readText(const wchar_t* section, const wchar_t* key, const std::wstring& fallback) {
  wchar_t buffer[kTextUnits];
  const Norvane::Win::DWORD length =
      Norvane::Win::GetPrivateProfileStringW(section, key, fallback.c_str(), buffer, kTextUnits, kSettingsFile);
  return std::wstring(buffer, length);
}

SectionValues readSection(const wchar_t* section, const SectionValues& defaults) {
  SectionValues values;
  values.maxSubDiv = static_cast<std::int32_t>(
      Norvane::Win::GetPrivateProfileIntW(section, L"MaxSubDiv", defaults.maxSubDiv, kSettingsFile));
  values.maxNodeSpacing = readText(section, L"MaxNodeSpacing", defaults.maxNodeSpacing);
  values.angTol = readText(section, L"AngTol", defaults.angTol);
  values.distTol = readText(section, L"DistTol", defaults.distTol);
  values.maxAspectRatio = readText(section, L"MaxAspectRatio", defaults.maxAspectRatio);
  return values;
}

double number(const std::wstring& text) { return leadingNumber(std::wstring_view(text)); }

}  // namespace

void readMeshSettings(SurfaceMeshSettings (&settings)[kSurfaceKindCount]) {
  const SectionValues common = readSection(L"Common", SectionValues{});
  for (int kind = 0; kind < kSurfaceKindCount; ++kind) {
    SectionValues defaults = common;
    if (kKindSections[kind].angleDefault != nullptr) defaults.angTol = kKindSections[kind].angleDefault;
    const SectionValues values = readSection(kKindSections[kind].name, defaults);
    settings[kind].MaxSubDiv = values.maxSubDiv;
    settings[kind].MaxNodeSpacing = number(values.maxNodeSpacing);
    settings[kind].AngTol = number(values.angTol);
    settings[kind].DistTol = number(values.distTol);
    settings[kind].MaxAspectRatio = number(values.maxAspectRatio);
  }
}

}  // namespace dwgbridge
