// Reader of the Advanced Systems Format header: the Header Object, its File Properties Object,
// and the Simple Index Object after the data. Objects: 16-byte GUID, little-endian u64 size that
// includes the 24-byte object header.
#pragma once

#include "tessera/catalogue/media_file.h"
#include "tessera/catalogue/media_status.h"

#include <cstdint>

struct Asf_Info {
  std::uint64_t file_size = 0;        // the real size of the file
  std::uint64_t header_size = 0;      // Header Object size + 50: where the data packets begin
  std::uint64_t data_size = 0;        // packet count × packet size
  std::uint64_t after_data = 0;       // bytes after the data (0 when the data runs past the end)
  std::uint64_t index_position = 0;   // of the Simple Index Object, 0 when there is none
  std::uint64_t index_size = 0;
  std::uint32_t packet_size = 0;      // Minimum Data Packet Size
  std::uint64_t packet_count = 0;     // Data Packets Count
  std::uint32_t bit_rate = 0;         // bits per second
  bool has_index = false;
};

// The first 16 bytes are the GUID of the ASF Header Object.
bool asf_is_asf_file(Media_File& file);

Media_Status asf_get_info(Media_File& file, Asf_Info& info);
