// Where an image definition keeps its images: the one displayed (with the
// editing state a caller opens and closes) and the undo images of an
// edited one, at most a set number of them. Neither store locks: its
// owner serialises the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "imaging/pixor_image.h"

class KvPixorDisplayImageStore {
 public:
  // Takes the image (null empties the store); an open image is closed.
  void set(std::unique_ptr<Pixor::Image> image);
  // The displayed image, or null; the store keeps it.
  Pixor::Image* image() const { return image_.get(); }
  bool isEmpty() const { return image_ == nullptr; }
  // Gives the image up to the caller and leaves the store empty.
  std::unique_ptr<Pixor::Image> release();
  void clear() { set(nullptr); }

  // Opens the image for editing and gives it out; null when the store is
  // empty or the image is already open.
  Pixor::Image* openImage();
  // False when the image was not open.
  bool closeImage();
  bool isOpen() const { return open_; }

  // How many copies of the image are kept, for images large enough that
  // drawing them from one copy would stall edits; the second count is the
  // copies kept for scan lines.
  int physicalCopies() const { return copies_.first; }
  int scanLineCopies() const { return copies_.second; }
  void setCopies(int physical, int scanLine) { copies_ = {physical, scanLine}; }

 private:
  std::unique_ptr<Pixor::Image> image_;
  bool open_ = false;
  std::pair<int, int> copies_{1, 1};
};

class KvPixorImageUndoStore {
 public:
  explicit KvPixorImageUndoStore(std::size_t maximum) : maximum_(maximum) {}

  // Keeps a copy of the image under the number, replacing what the number
  // held; past the maximum the oldest images are dropped.
  void save(std::int32_t number, const Pixor::Image& image);
  // The image kept under the number, or null when it was never saved or
  // has been dropped.
  const Pixor::Image* find(std::int32_t number) const;
  void setMaximum(std::size_t maximum);
  std::size_t maximum() const { return maximum_; }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  void dropOldest();

  std::size_t maximum_;
  // Oldest first.
  std::deque<std::pair<std::int32_t, std::unique_ptr<Pixor::Image>>> entries_;
};
