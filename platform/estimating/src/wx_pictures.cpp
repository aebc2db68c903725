#include "wx_pictures.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>

#include "decimal_text.h"

namespace Norvane::Estimating {
namespace {

// Where Debian's adwaita-icon-theme keeps its full-colour pictures.
constexpr const char* kThemeFolder = "/usr/share/icons/Adwaita";
constexpr int kToolSize = 24;
constexpr int kIconSizes[] = {24, 48};

struct ToolPicture {
  int image;
  const char* name;  // the theme's name for the picture
};

// The core's toolbar image list, by index, as the theme names its pictures.
constexpr ToolPicture kToolPictures[] = {
    {1, "document-open"},            // open job
    {7, "accessories-calculator"},   // estimate costs
    {8, "document-save"},            // save job
    {9, "document-send"},            // export processes
    {10, "document-properties"},     // job properties
    {11, "accessories-dictionary"},  // database editor
    {16, "address-book-new"},        // address book
    {17, "system-file-manager"},     // job browser
    {19, "emblem-system"},           // workshop
    {20, "document-new"},            // new job
    {21, "input-dialpad"},           // numeric pad
    {23, "window-close"},            // close job
    {24, "emblem-documents"},        // the file pop-up
    {25, "applications-utilities"},  // utilities
};

constexpr const char* kProgramIcon = "applications-office";

std::filesystem::path themePicture(const char* name, int size) {
  const std::string folder = decimalText(size) + "x" + decimalText(size);
  return std::filesystem::path(kThemeFolder) / folder / "legacy" / (std::string(name) + ".png");
}

// An invalid bitmap when the theme lacks the picture or it cannot be read.
wxBitmap loadThemePicture(const char* name, int size) {
  const std::filesystem::path file = themePicture(name, size);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return wxBitmap();
  wxImage image;
  if (!image.LoadFile(wxString(file.string()), wxBITMAP_TYPE_PNG)) return wxBitmap();
  if (image.GetWidth() != size || image.GetHeight() != size) image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
  return wxBitmap(image);
}

// A rounded square in a colour of its own with the number on it: images the
// theme has no picture for still differ from each other.
wxBitmap drawnPicture(int number, int size) {
  // Successive numbers step round the colour circle by the golden angle, so
  // neighbours never share a hue.
  const double hue = std::fmod(number * 0.381966, 1.0);
  const wxImage::RGBValue rgb = wxImage::HSVtoRGB(wxImage::HSVValue(hue < 0 ? hue + 1 : hue, 0.6, 0.75));
  wxBitmap bitmap(size, size);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetBrush(wxBrush(wxColour(rgb.red, rgb.green, rgb.blue)));
    dc.SetPen(wxPen(wxColour(rgb.red / 2, rgb.green / 2, rgb.blue / 2)));
    dc.DrawRoundedRectangle(1, 1, size - 2, size - 2, size / 6.0);
    const wxString text(decimalText(number));
    dc.SetTextForeground(*wxWHITE);
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, (size - extent.x) / 2, (size - extent.y) / 2);
  }
  wxImage image = bitmap.ConvertToImage();
  image.SetMaskColour(255, 255, 255);
  return wxBitmap(image);
}

}  // namespace

wxBitmap toolPicture(int image) {
  const auto found = std::find_if(std::begin(kToolPictures), std::end(kToolPictures),
                                  [image](const ToolPicture& p) { return p.image == image; });
  if (found != std::end(kToolPictures)) {
    if (wxBitmap themed = loadThemePicture(found->name, kToolSize); themed.IsOk()) return themed;
  }
  return drawnPicture(image, kToolSize);
}

wxIconBundle programIcons() {
  wxIconBundle icons;
  for (const int size : kIconSizes) {
    wxBitmap picture = loadThemePicture(kProgramIcon, size);
    if (!picture.IsOk()) picture = drawnPicture(10, size);
    wxIcon icon;
    icon.CopyFromBitmap(picture);
    icons.AddIcon(icon);
  }
  return icons;
}

}  // namespace Norvane::Estimating
