// Reader of the RealMedia File Format header: the .RMF chunk and the PROP chunk.
// Chunks: 4-byte tag, big-endian u32 size that includes the 8-byte chunk header.
#pragma once

#include "tessera/catalogue/media_file.h"
#include "tessera/catalogue/media_status.h"

#include <cstdint>

struct Rmff_Info {
  std::uint64_t file_size = 0;
  std::uint32_t data_offset = 0;
  std::uint64_t data_size = 0;
  std::uint64_t index_size = 0;
  std::uint32_t bit_rate = 0;  // bits per second
};

// The first four bytes are ".RMF".
bool rmff_is_rmff_file(Media_File& file);

// Reads the header. A PROP chunk with index offset 0 means a file without an index: the data
// runs to the end of the file. A file without a PROP chunk succeeds with zero values.
Media_Status rmff_get_info(Media_File& file, Rmff_Info& info);

// Big-endian u32 at p.
std::uint32_t rmff_be32(const std::uint8_t* p);
