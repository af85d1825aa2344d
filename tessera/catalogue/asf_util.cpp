/*
 * Reads layout figures out of an ASF file without touching its media packets. asf_get_info
 * measures the file, walks the objects inside the Header Object until it meets the File Properties
 * Object, works out from that where the data ends, and lets find_simple_index walk the top-level
 * objects from there. All reads go through the file's one position, so the order of seeks and
 * reads matters. Sizes and counts come from the file itself, so each is bounded before it is used
 * in arithmetic or as a length.
 */
#include "tessera/catalogue/asf_util.h"

#include "common/little_endian.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr std::size_t kObjectBufferSize = 65535;
constexpr std::uint64_t kObjectHeaderSize = 24;
constexpr std::uint64_t kFilePropertiesMinSize = 96;  // up to and with Minimum Data Packet Size
constexpr std::uint64_t kDataObjectHeaderSize = 50;
constexpr std::uint64_t kOneSecond = 10000000;        // in 100-nanosecond units

// GUIDs as they lie in the file (the first three fields little-endian).
constexpr std::uint8_t kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::uint8_t kFilePropertiesObject[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9,
                                                    0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0,
                                                    0x0C, 0x20, 0x53, 0x65};
constexpr std::uint8_t kSimpleIndexObject[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                                 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

using little_endian::load_u32;
using little_endian::load_u64;

Media_Status asf_seek(Media_File& file, std::int64_t offset, int origin) {
  return file.seek(offset, origin) ? MEDIA_OK : MEDIA_IO_ERROR;
}

Media_Status asf_read(Media_File& file, void* out, std::size_t n) {
  return file.read(out, n) ? MEDIA_OK : MEDIA_IO_ERROR;
}

// Reads the next object into `buffer` (header included) when its GUID is `guid`; skips it
// otherwise. The object's size is returned in `size`.
Media_Status asf_read_object(Media_File& file, const std::uint8_t* guid, std::uint8_t* buffer,
                             std::uint64_t& size) {
  if (asf_read(file, buffer, kObjectHeaderSize) != MEDIA_OK) return MEDIA_IO_ERROR;
  // The size field follows the 16-byte GUID and counts these 24 bytes too, so a smaller value
  // would make the subtractions below wrap.
  size = load_u64(buffer + 16);
  if (size < kObjectHeaderSize) return MEDIA_INCONSISTENT;
  if (std::memcmp(buffer, guid, 16) != 0) {
    const std::uint64_t skip = size - kObjectHeaderSize;
    // The seek takes a signed offset, so a larger skip could not be expressed.
    if (skip > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return MEDIA_IO_ERROR;
    }
    return asf_seek(file, static_cast<std::int64_t>(skip), SEEK_CUR) == MEDIA_OK ? MEDIA_OTHER_TAG
                                                                                  : MEDIA_IO_ERROR;
  }
  // The limit applies only to the wanted object, which must fit the caller's buffer; others are
  // skipped by seeking, whatever their size.
  if (size > kObjectBufferSize) return MEDIA_TOO_LARGE;
  return asf_read(file, buffer + kObjectHeaderSize, static_cast<std::size_t>(size - kObjectHeaderSize));
}

// Looks for the Simple Index Object among the objects from `position` to the end of the file.
Media_Status find_simple_index(Media_File& file, std::uint64_t position, Asf_Info& info) {
  std::uint8_t header[kObjectHeaderSize];
  for (unsigned walked = 0; position < info.file_size; ++walked) {
    if (walked == kMostMediaObjectsWalked) return MEDIA_INCONSISTENT;
    // Trailing bytes too few for an object header hold no index.
    if (info.file_size - position < kObjectHeaderSize) break;
    if (asf_seek(file, static_cast<std::int64_t>(position), SEEK_SET) != MEDIA_OK ||
        asf_read(file, header, sizeof header) != MEDIA_OK) {
      return MEDIA_IO_ERROR;
    }
    const std::uint64_t size = load_u64(header + 16);
    // A size of 0 would leave position where it is and read the same header again until the walk
    // limit.
    if (size < kObjectHeaderSize) return MEDIA_INCONSISTENT;
    if (std::memcmp(header, kSimpleIndexObject, 16) == 0) {
      info.has_index = true;
      info.index_position = position;
      info.index_size = size;
      break;
    }
    // Adding would wrap past 2^64 and could lead back into the file. An object this long reaches
    // beyond the end, so the search stops with no index and still returns MEDIA_OK.
    if (size > std::numeric_limits<std::uint64_t>::max() - position) break;
    position += size;
  }
  return MEDIA_OK;
}

}  // namespace

bool asf_is_asf_file(Media_File& file) {
  std::uint8_t guid[16];
  return asf_seek(file, 0, SEEK_SET) == MEDIA_OK && asf_read(file, guid, 16) == MEDIA_OK &&
         std::memcmp(guid, kHeaderObject, 16) == 0;
}

Media_Status asf_get_info(Media_File& file, Asf_Info& info) {
  info = Asf_Info{};
  if (asf_seek(file, 0, SEEK_END) != MEDIA_OK) return MEDIA_IO_ERROR;
  info.file_size = file.tell();
  if (asf_seek(file, 0, SEEK_SET) != MEDIA_OK) return MEDIA_IO_ERROR;

  // Header Object: GUID, u64 size, u32 number of header objects, two reserved bytes.
  std::uint8_t head[30];
  // Leaves the position at the first object inside the header, 16 + 8 + 4 + 2 = 30 bytes in, where
  // the loop below starts reading. The GUID is not compared here; asf_is_asf_file tests it.
  if (asf_read(file, head, sizeof head) != MEDIA_OK) return MEDIA_IO_ERROR;
  const std::uint64_t header_object_size = load_u64(head + 16);
  const std::uint32_t object_count = load_u32(head + 24);

  auto buffer = std::make_unique<std::uint8_t[]>(kObjectBufferSize);
  std::uint64_t size = 0;
  bool have_properties = false;
  for (std::uint32_t i = 0; i < object_count; ++i) {
    // object_count is a 32-bit number from the file, so the walk has its own limit.
    if (i == kMostMediaObjectsWalked) return MEDIA_INCONSISTENT;
    Media_Status status = asf_read_object(file, kFilePropertiesObject, buffer.get(), size);
    if (status == MEDIA_OK) {
      have_properties = true;
      break;
    }
    if (status != MEDIA_OTHER_TAG) return status;
  }

  // Without file properties the walk starts at the Header Object itself and steps over whole
  // top-level objects by their sizes.
  std::uint64_t walk_from = 0;
  if (have_properties) {
    // The last field read below lies at 92 and is 4 bytes long, so the object must hold 96.
    if (size < kFilePropertiesMinSize) return MEDIA_INCONSISTENT;
    const std::uint8_t* fpo = buffer.get();
    info.packet_count = load_u64(fpo + 56);
    const std::uint64_t send_duration = load_u64(fpo + 72);
    info.packet_size = load_u32(fpo + 92);
    // The File Size field at 40 gives way to the real size.
    if (info.packet_size == 0 || send_duration < kOneSecond) return MEDIA_INCONSISTENT;

    if (header_object_size > std::numeric_limits<std::uint64_t>::max() - kDataObjectHeaderSize) {
      return MEDIA_INCONSISTENT;
    }
    info.header_size = header_object_size + kDataObjectHeaderSize;
    // Tests the product by division before multiplying; packet_size is known not to be 0 here.
    if (info.packet_count > std::numeric_limits<std::uint64_t>::max() / info.packet_size) {
      return MEDIA_INCONSISTENT;
    }
    info.data_size = info.packet_count * info.packet_size;
    if (info.data_size > std::numeric_limits<std::uint64_t>::max() - info.header_size) {
      return MEDIA_INCONSISTENT;
    }
    // For example, a Header Object of 5000 bytes puts the packets at 5050; 100 packets of 3200
    // bytes end at 325050, and a file of 326000 bytes has 950 left after them.
    const std::uint64_t data_end = info.header_size + info.data_size;
    info.after_data = info.file_size > data_end ? info.file_size - data_end : 0;
    // Whole seconds are used, and the check above keeps the divisor at 1 or more. 30,000,000 bytes
    // with a send duration of 605,000,000 units count as 60 seconds: 500,000 bytes, or 4,000,000
    // bits, per second.
    info.bit_rate = static_cast<std::uint32_t>(info.file_size / (send_duration / kOneSecond) * 8);
    walk_from = data_end;
  }
  return find_simple_index(file, walk_from, info);
}
