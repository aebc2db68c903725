#include "imaging/kv_pixor_image_stores.h"

#include <algorithm>

void KvPixorDisplayImageStore::set(std::unique_ptr<Pixor::Image> image) {
  image_ = std::move(image);
  open_ = false;
}

std::unique_ptr<Pixor::Image> KvPixorDisplayImageStore::release() {
  open_ = false;
  return std::move(image_);
}

Pixor::Image* KvPixorDisplayImageStore::openImage() {
  if (image_ == nullptr || open_) return nullptr;
  open_ = true;
  return image_.get();
}

bool KvPixorDisplayImageStore::closeImage() {
  if (!open_) return false;
  open_ = false;
  return true;
}

void KvPixorImageUndoStore::save(std::int32_t number, const Pixor::Image& image) {
  // Copied before anything is dropped, so a failed copy loses nothing.
  auto copy = std::make_unique<Pixor::Image>(image);
  std::erase_if(entries_, [number](const auto& entry) { return entry.first == number; });
  entries_.emplace_back(number, std::move(copy));
  dropOldest();
}

const Pixor::Image* KvPixorImageUndoStore::find(std::int32_t number) const {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [number](const auto& entry) { return entry.first == number; });
  return found == entries_.end() ? nullptr : found->second.get();
}

void KvPixorImageUndoStore::setMaximum(std::size_t maximum) {
  maximum_ = maximum;
  dropOldest();
}

void KvPixorImageUndoStore::dropOldest() {
  while (entries_.size() > maximum_) entries_.pop_front();
}
