/*
 * Packs a file in place into a small container and unpacks it again: four magic bytes, the
 * original length in eight bytes, then a zlib stream. Both directions read the whole file into
 * memory, do their work on a second buffer and touch the file on disk only as the last step, so a
 * failure before that leaves it as it was. The header alone tells the two states apart:
 * compressing demands that it is absent, decompressing that it is present. Outcomes travel as
 * CompressionError, which a table turns into display text.
 */
#include "estimating/file_compression.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "win/bounded_read.h"
#include "win/replace_file.h"

namespace Norvane::Estimating {
namespace {

constexpr std::string_view kMagic{"NVZ\x01", 4};
// Four magic bytes plus the eight length bytes that header() appends, 12 in all; the zlib stream
// starts at this offset.
constexpr std::size_t kHeaderSize = kMagic.size() + 8;
// Compressed and decompressed files keep being private to their owner.
constexpr mode_t kNewFileMode = 0600;

struct ErrorText {
  CompressionError error;
  const wchar_t* text;
};
constexpr ErrorText kErrorTexts[] = {
    {CompressionError::kNone, L"Ok"},
    {CompressionError::kCannotRead, L"Unable to read file"},
    {CompressionError::kTooLarge, L"File too large"},
    {CompressionError::kAlreadyCompressed, L"File already compressed"},
    {CompressionError::kNotCompressed, L"File not compressed"},
    {CompressionError::kCorrupt, L"Compressed file is damaged"},
    {CompressionError::kCannotWrite, L"Unable to write file"},
    {CompressionError::kCompressorFailed, L"Compression failed"},
};

// Stores the length lowest byte first, whatever the machine's byte order: 300 is 0x12C, so 2C 01
// and six zero bytes follow the magic.
std::string header(std::uint64_t size) {
  std::string bytes(kMagic);
  for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<char>((size >> shift) & 0xFF));
  return bytes;
}

// Undoes header() by starting at the highest byte: for 2C 01 it holds 1 and then 1 * 256 + 44 =
// 300. It reads up to index 11 without a check, so hasHeader must have accepted the bytes first.
std::uint64_t declaredSize(std::string_view bytes) {
  std::uint64_t size = 0;
  for (int index = 7; index >= 0; --index)
    size = (size << 8) | static_cast<unsigned char>(bytes[kMagic.size() + static_cast<std::size_t>(index)]);
  return size;
}

bool hasHeader(std::string_view bytes) { return bytes.size() >= kHeaderSize && bytes.starts_with(kMagic); }

CompressionError readWhole(const std::filesystem::path& file, std::string& bytes) {
  std::string reason;
  switch (Win::ReadLimitedFile(file, kMaxCompressibleBytes, bytes, reason)) {
    case Win::LimitedRead::kRead:
      return CompressionError::kNone;
    // A refusal does not say in its status what caused it, so the file type decides: a regular
    // file counts as too large, and anything else, including a failed status query, as unreadable.
    case Win::LimitedRead::kRefused: {
      std::error_code status;
      const bool regular = std::filesystem::is_regular_file(file, status);
      return regular ? CompressionError::kTooLarge : CompressionError::kCannotRead;
    }
    case Win::LimitedRead::kFailed:
      break;
  }
  return CompressionError::kCannotRead;
}

CompressionError replace(const std::filesystem::path& file, std::string_view bytes) {
  return Win::ReplaceFileContents(file, bytes, kNewFileMode) ? CompressionError::kCannotWrite
                                                             : CompressionError::kNone;
}

}  // namespace

bool isCompressedFile(const std::filesystem::path& file) {
  std::string bytes;
  return readWhole(file, bytes) == CompressionError::kNone && hasHeader(bytes);
}

CompressionError compressFile(const std::filesystem::path& file) {
  std::string original;
  if (const CompressionError read = readWhole(file, original); read != CompressionError::kNone) return read;
  if (hasHeader(original)) return CompressionError::kAlreadyCompressed;
  // compressBound gives the worst case for this input, so the buffer has room even for data that
  // does not shrink. packed_size goes into compress2 as the capacity and comes out as the length
  // used.
  uLongf packed_size = compressBound(static_cast<uLong>(original.size()));
  std::string packed(kHeaderSize + packed_size, '\0');
  const std::string head = header(original.size());
  std::memcpy(packed.data(), head.data(), head.size());
  if (compress2(reinterpret_cast<Bytef*>(packed.data() + kHeaderSize), &packed_size,
                reinterpret_cast<const Bytef*>(original.data()), static_cast<uLong>(original.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return CompressionError::kCompressorFailed;
  }
  // Cuts off the unused tail; decompressFile would take it for input left after the stream and
  // refuse the file.
  packed.resize(kHeaderSize + packed_size);
  return replace(file, packed);
}

CompressionError decompressFile(const std::filesystem::path& file) {
  std::string packed;
  if (const CompressionError read = readWhole(file, packed); read != CompressionError::kNone) return read;
  if (!hasHeader(packed)) return CompressionError::kNotCompressed;
  const std::uint64_t size = declaredSize(packed);
  const std::uint64_t stream_size = packed.size() - kHeaderSize;
  // The length comes from the file itself, so this check and the next must pass before a buffer of
  // that size is allocated.
  if (size > kMaxCompressibleBytes) return CompressionError::kTooLarge;
  // A stream of 10 bytes may declare at most 10 * kMaxExpansionRatio bytes, and an empty stream
  // none.
  if (size > stream_size * kMaxExpansionRatio) return CompressionError::kCorrupt;

  std::string original(static_cast<std::size_t>(size), '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return CompressionError::kCompressorFailed;
  stream.next_in = reinterpret_cast<Bytef*>(packed.data() + kHeaderSize);
  stream.avail_in = static_cast<uInt>(stream_size);
  stream.next_out = reinterpret_cast<Bytef*>(original.data());
  stream.avail_out = static_cast<uInt>(original.size());
  // The output never grows past the declared size: a stream that wants to
  // write more stops with the buffer full and is refused below.
  const int status = inflate(&stream, Z_FINISH);
  // The stream must reach its end, give exactly the declared length and leave no input over. If
  // 300 bytes are declared as 299, the buffer fills before the end; declared as 301, the stream
  // ends at 300. Both are refused.
  const bool whole = status == Z_STREAM_END && stream.total_out == size && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) return status == Z_MEM_ERROR ? CompressionError::kCompressorFailed : CompressionError::kCorrupt;
  return replace(file, original);
}

std::wstring compressionErrorText(CompressionError error) {
  for (const ErrorText& entry : kErrorTexts)
    if (entry.error == error) return entry.text;
  // Reached for a value without a table entry; the number keeps the message useful.
  return L"Unknown error " + std::to_wstring(static_cast<int>(error));
}

}  // namespace Norvane::Estimating
