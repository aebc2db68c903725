// The bytes of a drawing file, read once into memory of their own that is
// given back to the system as the reader passes over it, so that a drawing
// being read does not hold its whole file beside the objects made of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cadhost/kv_types.h"
#include "dxf/dxf_group_reader.h"

class DxfFileBytes : public DxfPassedBytes {
 public:
  DxfFileBytes() = default;
  ~DxfFileBytes() override;
  DxfFileBytes(const DxfFileBytes&) = delete;
  DxfFileBytes& operator=(const DxfFileBytes&) = delete;

  // Reads the regular file open at `fd`, `size` bytes long, from its start.
  // A file that shrinks while read gives what it still held. eOk, or
  // eFileAccessErr / eOutOfMemory with `message` saying why.
  Kv::ErrorStatus read(int fd, std::size_t size, std::string& message);

  std::string_view bytes() const { return {data_, size_}; }

  // The memory of the whole pages before `offset` goes back to the system;
  // those bytes read as zeros from then on.
  void passed(std::size_t offset) override;

 private:
  char* data_ = nullptr;  // an anonymous mapping of capacity_ bytes, or null
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // bytes from the start given back so far
};
