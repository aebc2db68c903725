// Descriptors and images handed through an in-process filer by address:
// the copy and page filers carry a pointer, not the pixels. What is put
// here is owned here until the same filer reads its address back; an
// address that filer did not carry through here is refused and never
// dereferenced, so a forged or stale value cannot reach memory.
//
// Parcels that are never read: a copy is read while its original lives
// (the copy filer is written and read in one round), so the copies a
// writer put are freed when the writer goes (dropCopiesOf); a paged-out
// image outlives its writer by design and waits for its reader until the
// process ends. Callable from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/pixor_descriptor.h"
#include "imaging/pixor_image.h"

class KvDbDwgFiler;

namespace filer_parcels {

// The address to write for the object (0 for null). `writer` names the
// object whose copies these are, or null for a parcel that must outlive
// its writer.
std::uint64_t put(const KvDbDwgFiler* filer, const void* writer, std::unique_ptr<Pixor::FileReadDescriptor> descriptor);
std::uint64_t put(const KvDbDwgFiler* filer, const void* writer, std::unique_ptr<Pixor::Image> image);

// The object the filer carried under the address, now the caller's; null
// for 0 and for an address the filer did not carry as that kind of object.
std::unique_ptr<Pixor::FileReadDescriptor> takeDescriptor(const KvDbDwgFiler* filer, std::uint64_t address);
std::unique_ptr<Pixor::Image> takeImage(const KvDbDwgFiler* filer, std::uint64_t address);

// Frees the copies the writer put that no one has read.
void dropCopiesOf(const void* writer);

}  // namespace filer_parcels
