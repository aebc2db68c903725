// The toolkit's process-wide services: the host image services (the file
// extensions the toolkit reads, draft display), the internal imaging
// services (progress meters, the scale that fits an image into a box, the
// adjustment of preview rows) and the session that takes images handed
// over to the toolkit. Each accessor answers the one instance, never null
// here; callers still treat null as "no services", as a host without the
// toolkit would answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/pixor_image.h"

class NvHostImageAppServices {
 public:
  virtual ~NvHostImageAppServices() = default;
  // The extensions of the formats a drawing may take as images, upper
  // case, without the dot, separated by ";".
  virtual std::string imageFileExtensions() const;
  // A file dialog's filter: pairs of a description and its patterns, all
  // separated by "|", all image files first, then each format.
  virtual std::string imageFileFilter() const;
};

// The services of the toolkit hosted in this process, the only ones to
// which an image may be handed over.
class NvHostImageAppServicesTessel : public NvHostImageAppServices {};

class NvHostImageAppServicesEx {
 public:
  virtual ~NvHostImageAppServicesEx() = default;
  // Whether images are drawn in draft quality; off unless set.
  virtual bool draftDisplay() const { return draft_.load(); }
  void setDraftDisplay(bool draft) { draft_.store(draft); }

 private:
  std::atomic<bool> draft_{false};
};

// A long operation's progress, which the user may cancel from another
// thread.
class PixorProgressMeter {
 public:
  void start(int first, int last);
  void reset(int first, int last);
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }
  int first() const { return first_.load(); }
  int last() const { return last_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<int> first_{0};
  std::atomic<int> last_{0};
};

// The size an image takes when scaled by `scale` to fit a box, and the
// scale itself.
struct PixorFitScale {
  double scale;
  std::uint32_t width;
  std::uint32_t height;
};

// What a graphics system asks of an image it renders itself: one
// rectangle of its own pixel grid, filled from the image.
struct PixorScanLineRequest {
  // The grid's rectangle, both corners included.
  std::int32_t minX = 0;
  std::int32_t minY = 0;
  std::int32_t maxX = 0;
  std::int32_t maxY = 0;
  // Grid pixel centre to image pixel coordinates (x, y):
  // (toImage[0][0] x + toImage[0][1] y + toImage[0][2], toImage[1][0] x + ...).
  double toImage[2][3] = {{1, 0, 0}, {0, 1, 0}};
  // The part of the image shown, a polygon in image pixel coordinates
  // (even-odd); empty shows the whole image.
  std::vector<std::pair<double, double>> clip{};
  // The nearest pixel for a draft; else the four nearest, weighed.
  bool draft = false;
  // Where nothing of the image shows: transparent, or the background.
  bool transparency = true;
  std::uint8_t brightness = 50;
  std::uint8_t contrast = 50;
  std::uint8_t fade = 0;
  std::uint32_t background = 0xFF000000u;
};

class RiVuvUraZerodara {
 public:
  std::unique_ptr<PixorProgressMeter> newProgressMeter() const { return std::make_unique<PixorProgressMeter>(); }
  // The meter the calling thread's long operations report to, as each
  // image loads on its own thread; answers the one it replaces. The
  // caller keeps owning the meter and restores the previous one.
  PixorProgressMeter* setCurrentMeter(PixorProgressMeter* meter);
  PixorProgressMeter* currentMeter() const;
  // Whether the user cancelled the calling thread's current operation.
  bool userCancelled() const;

  // The largest scale at which an image of (width, height), its size
  // truncated to whole pixels, fits into (maxWidth, maxHeight); each side
  // at least one pixel. Throws Pixor::PIXORException for an empty image
  // or box.
  PixorFitScale scaleToFit(double width, double height, std::uint32_t maxWidth, std::uint32_t maxHeight) const;

  // Preview rows adjusted as the drawing shows an image: brightness and
  // contrast from 0 to 100 (50 changes nothing) and fade from 0 to 100
  // towards the background (0xAARRGGBB). Answers RGBA rows.
  Pixor::Rows adjustRows(const Pixor::Rows& rows, std::uint8_t brightness, std::uint8_t contrast, std::uint8_t fade,
                         std::uint32_t background) const;

  // The request's rectangle filled from the image, as RGBA rows, adjusted
  // as adjustRows does. Throws Pixor::PIXORException for an empty
  // rectangle, one beyond the pixel cap or an image it cannot read.
  Pixor::Rows renderScanLines(const Pixor::Image& image, const PixorScanLineRequest& request) const;
};

// The toolkit's session: the settings object that takes images handed
// over to the toolkit and keeps them until the toolkit is shut down.
class PixorSession {
 public:
  void adoptImage(std::unique_ptr<Pixor::Image> image);
  std::size_t adoptedImages() const;
  void releaseImages();

 private:
  mutable std::mutex mutex_;  // guards images_
  std::vector<std::unique_ptr<Pixor::Image>> images_;
};

NvHostImageAppServices* getNvHostImageAppServices();
NvHostImageAppServicesEx* getNvHostImageAppServicesEx();
RiVuvUraZerodara* getRiVuvUraZerodara();
PixorSession* getPixorSession();
