// screen-capture X Y WIDTH HEIGHT FILE|-
// Photographs an area of the display named by DISPLAY, whatever lies on top
// there, and writes it to FILE as PNG ("-" writes nothing); prints the number
// of distinct colours it saw (a window not painted yet shows one or two).
// One process per picture: a toolkit started and cleaned up in a test's own
// process reads stale pixels the second time. Exit status 0 done, 1 the
// display or the file failed, 2 wrong arguments.
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

namespace {

bool ReadNumber(std::string_view text, int& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

std::size_t DistinctColours(const wxImage& image) {
  std::set<unsigned> colours;
  const unsigned char* rgb = image.GetData();
  const std::size_t pixels = static_cast<std::size_t>(image.GetWidth()) * image.GetHeight();
  for (std::size_t i = 0; i < pixels; ++i) colours.insert(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  return colours.size();
}

}  // namespace

int main(int argc, char** argv) {
  int x = 0, y = 0, width = 0, height = 0;
  if (argc != 6 || !ReadNumber(argv[1], x) || !ReadNumber(argv[2], y) || !ReadNumber(argv[3], width) ||
      !ReadNumber(argv[4], height) || width <= 0 || height <= 0) {
    std::fprintf(stderr, "usage: screen-capture X Y WIDTH HEIGHT FILE|-\n");
    return 2;
  }
  wxApp::SetInstance(new wxApp);
  int toolkit_argc = 1;
  if (!wxEntryStart(toolkit_argc, argv)) {
    std::fprintf(stderr, "screen-capture: the display cannot be opened\n");
    return 1;
  }
  wxImage::AddHandler(new wxPNGHandler);
  wxBitmap picture(width, height);
  {
    wxScreenDC screen;
    wxMemoryDC memory(picture);
    memory.Blit(0, 0, width, height, &screen, x, y);
  }
  const wxImage image = picture.ConvertToImage();
  const bool saved = std::strcmp(argv[5], "-") == 0 || image.SaveFile(argv[5], wxBITMAP_TYPE_PNG);
  std::printf("%zu\n", DistinctColours(image));
  wxEntryCleanup();
  if (!saved) std::fprintf(stderr, "screen-capture: %s cannot be written\n", argv[5]);
  return saved ? 0 : 1;
}
