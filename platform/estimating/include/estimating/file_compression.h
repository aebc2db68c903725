// Compressing a file in place (SimpleFile::CompressFile, DeCompressFile) and
// the texts of its error numbers (GetZqwError). A compressed file starts with
// a small header (a magic and the original size) followed by a zlib stream,
// so a file that is not compressed is recognised and never "decompressed".
// The new contents go to a temporary file beside the original, are synced
// and renamed over it: the original is never truncated before the work has
// succeeded, and a failure leaves it and its folder as they were.
// Decompression believes nothing it reads: the declared size is bounded, and
// so is its ratio to the compressed bytes, against files made to explode.
// Any thread, one file per call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Norvane::Estimating {

enum class CompressionError : int {
  kNone = 0,
  kCannotRead = 1,         // missing, not a regular file, or unreadable
  kTooLarge = 2,           // above kMaxCompressibleBytes, or a declared size above it
  kAlreadyCompressed = 3,
  kNotCompressed = 4,
  kCorrupt = 5,            // a header or stream that does not hold together
  kCannotWrite = 6,        // the temporary file or the rename failed
  kCompressorFailed = 7,   // zlib refused (out of memory)
};

// The largest file compressed, and the largest size a compressed file may
// declare.
inline constexpr std::uint64_t kMaxCompressibleBytes = 256ull << 20;
// The most a compressed byte may stand for; deflate itself cannot exceed
// about 1032.
inline constexpr std::uint64_t kMaxExpansionRatio = 1100;

// Whether `file` starts with the compressed header.
bool isCompressedFile(const std::filesystem::path& file);
CompressionError compressFile(const std::filesystem::path& file);
CompressionError decompressFile(const std::filesystem::path& file);
// GetZqwError: the text of an error number as the console shows it.
std::wstring compressionErrorText(CompressionError error);

}  // namespace Norvane::Estimating
