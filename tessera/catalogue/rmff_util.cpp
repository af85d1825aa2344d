/*
 * Reads the header of a RealMedia file and works out where its data and index lie and how fast it
 * plays. rmff_get_info checks the .RMF chunk, then walks the following chunks with rmff_read_chunk
 * until it meets PROP, and derives the sizes from the offsets found there. Each chunk goes into
 * the same fixed buffer, so its fields must be used before the next read.
 */
#include "tessera/catalogue/rmff_util.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kChunkBufferSize = 1024;
constexpr std::uint32_t kChunkHeaderSize = 8;
constexpr std::uint32_t kRmfChunkMinSize = 18;   // up to and with num_headers
constexpr std::uint32_t kPropChunkMinSize = 46;  // up to and with data_offset

Media_Status rmff_seek(Media_File& file, std::int64_t offset, int origin) {
  return file.seek(offset, origin) ? MEDIA_OK : MEDIA_IO_ERROR;
}

Media_Status rmff_read(Media_File& file, void* out, std::size_t n) {
  return file.read(out, n) ? MEDIA_OK : MEDIA_IO_ERROR;
}

// Reads the next chunk into `buffer` (header included) when its tag is `tag`; skips it
// otherwise. The chunk's size is returned in `size`.
Media_Status rmff_read_chunk(Media_File& file, const char* tag, std::uint8_t* buffer,
                             std::uint32_t& size) {
  // The file must stand at the start of a chunk; after a match or a skip it stands at the start of
  // the next one.
  if (rmff_read(file, buffer, kChunkHeaderSize) != MEDIA_OK) return MEDIA_IO_ERROR;
  size = rmff_be32(buffer + 4);
  // A smaller size would wrap around in the subtractions below.
  if (size < kChunkHeaderSize) return MEDIA_INCONSISTENT;
  if (std::memcmp(buffer, tag, 4) != 0) {
    return rmff_seek(file, size - kChunkHeaderSize, SEEK_CUR) == MEDIA_OK ? MEDIA_OTHER_TAG
                                                                          : MEDIA_IO_ERROR;
  }
  // Keeps the read inside the caller's buffer. Skipped chunks may be larger, as their content is
  // not loaded.
  if (size > kChunkBufferSize) return MEDIA_TOO_LARGE;
  return rmff_read(file, buffer + kChunkHeaderSize, size - kChunkHeaderSize);
}

}  // namespace

std::uint32_t rmff_be32(const std::uint8_t* p) {
  // Each byte is widened before the shift, since a byte promoted to int could reach the sign bit
  // at 24. Bytes 00 00 04 00 give 1024.
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

bool rmff_is_rmff_file(Media_File& file) {
  std::uint8_t magic[4];
  return rmff_seek(file, 0, SEEK_SET) == MEDIA_OK && rmff_read(file, magic, 4) == MEDIA_OK &&
         std::memcmp(magic, ".RMF", 4) == 0;
}

Media_Status rmff_get_info(Media_File& file, Rmff_Info& info) {
  info = Rmff_Info{};
  std::uint8_t chunk[kChunkBufferSize];
  std::uint32_t size = 0;
  if (rmff_seek(file, 0, SEEK_SET) != MEDIA_OK) return MEDIA_IO_ERROR;
  Media_Status status = rmff_read_chunk(file, ".RMF", chunk, size);
  if (status != MEDIA_OK) return status;
  if (size < kRmfChunkMinSize) return MEDIA_INCONSISTENT;
  // tag, size, 2-byte object version, 4-byte file version, then num_headers
  const std::uint32_t num_headers = rmff_be32(chunk + 14);

  bool have_prop = false;
  for (std::uint32_t i = 0; i < num_headers; ++i) {
    // num_headers comes from the file, so this cap bounds the walk when the value is damaged.
    if (i == kMostMediaObjectsWalked) return MEDIA_INCONSISTENT;
    status = rmff_read_chunk(file, "PROP", chunk, size);
    if (status == MEDIA_OK) {
      have_prop = true;
      break;
    }
    if (status != MEDIA_OTHER_TAG) return status;
  }

  std::uint32_t avg_bit_rate = 0;
  std::uint32_t duration_ms = 0;
  std::uint64_t index_offset = 0;
  std::uint32_t data_offset = 0;
  if (have_prop) {
    if (size < kPropChunkMinSize) return MEDIA_INCONSISTENT;
    avg_bit_rate = rmff_be32(chunk + 14);
    duration_ms = rmff_be32(chunk + 30);
    index_offset = rmff_be32(chunk + 38);
    data_offset = rmff_be32(chunk + 42);
  }
  if (rmff_seek(file, 0, SEEK_END) != MEDIA_OK) return MEDIA_IO_ERROR;
  const std::uint64_t file_size = file.tell();
  if (have_prop) {
    // Files written without an index (index offset 0) carry data up to the end of the file.
    if (index_offset == 0) index_offset = file_size;
    // These two checks keep the unsigned subtractions for data_size and index_size from wrapping.
    if (index_offset <= data_offset) return MEDIA_INCONSISTENT;
    if (file_size < index_offset) return MEDIA_INCONSISTENT;
  }

  info.file_size = file_size;
  info.data_offset = data_offset;
  info.data_size = index_offset - data_offset;
  info.index_size = file_size - index_offset;
  // Above ten seconds the rate is computed from whole seconds: 5000000 bytes over 20000 ms give
  // 5000000 / 20 * 8 = 2000000. Shorter files use the stored average, which also avoids dividing
  // by zero.
  info.bit_rate = duration_ms > 10000
                      ? static_cast<std::uint32_t>(file_size / (duration_ms / 1000) * 8)
                      : avg_bit_rate;
  return MEDIA_OK;
}
