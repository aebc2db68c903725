/*
 * Keeps one process-wide list of owned objects that wait between being written to a filer and read
 * back. put stores the object and returns its address as a number; take looks that number up,
 * moves the object out and erases the entry, so an address can be redeemed once. One mutex covers
 * the list.
 */
#include "filer_parcels.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

namespace filer_parcels {
namespace {

using Contents = std::variant<std::unique_ptr<Pixor::FileReadDescriptor>, std::unique_ptr<Pixor::Image>>;

// The filer and writer pointers serve only as identities to compare; neither is dereferenced here.
struct Parcel {
  const KvDbDwgFiler* filer;
  const void* writer;
  std::uint64_t address;
  Contents contents;
};

class Registry {
 public:
  template <typename T>
  std::uint64_t put(const KvDbDwgFiler* filer, const void* writer, std::unique_ptr<T> object) {
    if (object == nullptr) return 0;
    // The object stays alive here, so no other parcel can share its address.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object.get()));
    const std::lock_guard lock(mutex_);
    parcels_.push_back({filer, writer, address, Contents(std::move(object))});
    return address;
  }

  template <typename T>
  std::unique_ptr<T> take(const KvDbDwgFiler* filer, std::uint64_t address) {
    if (address == 0) return nullptr;
    const std::lock_guard lock(mutex_);
    // The number is only compared with stored addresses, and what is returned comes from the
    // list's own pointer. A match of the wrong kind leaves the parcel in place.
    const auto found = std::find_if(parcels_.begin(), parcels_.end(), [&](const Parcel& parcel) {
      return parcel.filer == filer && parcel.address == address &&
             std::holds_alternative<std::unique_ptr<T>>(parcel.contents);
    });
    if (found == parcels_.end()) return nullptr;
    std::unique_ptr<T> object = std::move(std::get<std::unique_ptr<T>>(found->contents));
    parcels_.erase(found);
    return object;
  }

  void dropCopiesOf(const void* writer) {
    // A null writer marks parcels that outlive their writer; without this return they would all
    // match and be freed.
    if (writer == nullptr) return;
    std::vector<Parcel> dropped;
    {
      const std::lock_guard lock(mutex_);
      // Kept parcels move to the front in their order: dropping A from A, B, A leaves B first and
      // both A parcels in the tail, which is moved out and erased.
      const auto first = std::stable_partition(parcels_.begin(), parcels_.end(),
                                               [writer](const Parcel& parcel) { return parcel.writer != writer; });
      dropped.assign(std::make_move_iterator(first), std::make_move_iterator(parcels_.end()));
      parcels_.erase(first, parcels_.end());
    }
    // Freed outside the lock: images can be large.
  }

 private:
  std::mutex mutex_;  // guards parcels_
  std::vector<Parcel> parcels_;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::uint64_t put(const KvDbDwgFiler* filer, const void* writer,
                  std::unique_ptr<Pixor::FileReadDescriptor> descriptor) {
  return registry().put(filer, writer, std::move(descriptor));
}

std::uint64_t put(const KvDbDwgFiler* filer, const void* writer, std::unique_ptr<Pixor::Image> image) {
  return registry().put(filer, writer, std::move(image));
}

std::unique_ptr<Pixor::FileReadDescriptor> takeDescriptor(const KvDbDwgFiler* filer, std::uint64_t address) {
  return registry().take<Pixor::FileReadDescriptor>(filer, address);
}

std::unique_ptr<Pixor::Image> takeImage(const KvDbDwgFiler* filer, std::uint64_t address) {
  return registry().take<Pixor::Image>(filer, address);
}

void dropCopiesOf(const void* writer) { registry().dropCopiesOf(writer); }

}  // namespace filer_parcels
