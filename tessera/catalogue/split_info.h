// Bit rate and layout of a media file, read from its container header (ASF or RealMedia).
#pragma once

#include "platform/logging/log.h"
#include "tessera/catalogue/media_file.h"

#include <cstdint>
#include <string>

struct SplitInfo {
  std::uint32_t header_size = 0;   // where the data begins
  std::uint64_t file_size = 0;     // the real size of the file
  std::uint32_t tail_size = 0;     // bytes from the index to the end (low 32 bits)
  std::uint32_t bit_rate = 0;      // bits per second
  std::uint32_t packet_size = 0;   // ASF only
  std::uint32_t packet_count = 0;  // ASF only, low 32 bits
  std::uint32_t data_end = 0;      // low 32 bits

  // Play length in whole seconds, file_size × 8 / bit_rate; 0 without a bit rate.
  std::uint32_t play_length() const {
    return bit_rate == 0 ? 0 : static_cast<std::uint32_t>(file_size * 8 / bit_rate);
  }
};

enum Media_Kind { MEDIA_KIND_ASF = 0, MEDIA_KIND_RMFF = 1, MEDIA_KIND_OTHER = 2 };

// ASF when the file starts with the Header Object GUID, RealMedia when it starts with ".RMF".
Media_Kind get_media_kind(Media_File& file);

class split_info {
 public:
  KX_CLASS_LOGGER("spliteinfo")

  // Opens, inspects and closes the file; false (with the cause in a DEBUG log line) when it
  // cannot be opened, is of an unknown kind or its header does not read.
  static bool get_media_info(const std::string& path, SplitInfo& info);
  // The same of a file the caller holds open (`path` names it in the log lines).
  static bool get_media_info(const Posix_File& file, const std::string& path, SplitInfo& info);

 private:
  static bool inspect(Media_File& file, const std::string& path, SplitInfo& info);
};
