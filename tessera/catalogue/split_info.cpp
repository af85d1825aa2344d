/*
 * Tells the container format from the file's content and turns that format's own header fields
 * into one SplitInfo. Both get_media_info overloads clear the result, wrap the file as a
 * Media_File and hand it to inspect, which picks the parser by get_media_kind. The fields are
 * filled only after the parser succeeds, so a false return leaves them all zero.
 */
#include "tessera/catalogue/split_info.h"

#include "tessera/catalogue/asf_util.h"
#include "tessera/catalogue/rmff_util.h"

#include <cerrno>

Media_Kind get_media_kind(Media_File& file) {
  if (asf_is_asf_file(file)) return MEDIA_KIND_ASF;
  if (rmff_is_rmff_file(file)) return MEDIA_KIND_RMFF;
  return MEDIA_KIND_OTHER;
}

bool split_info::get_media_info(const std::string& path, SplitInfo& info) {
  info = SplitInfo{};
  Media_File file;
  if (!file.open(path)) {
    // Saved at once, since the logging may change errno.
    int saved = errno;
    KX_LOG_DEBUG(class_logger(), "can't open " << path << ", and errno is:" << saved);
    return false;
  }
  return inspect(file, path, info);
}

bool split_info::get_media_info(const Posix_File& open_file, const std::string& path, SplitInfo& info) {
  info = SplitInfo{};
  Media_File file(open_file);
  return inspect(file, path, info);
}

bool split_info::inspect(Media_File& file, const std::string& path, SplitInfo& info) {
  switch (get_media_kind(file)) {
    case MEDIA_KIND_ASF: {
      Asf_Info asf;
      if (asf_get_info(file, asf) != MEDIA_OK) {
        KX_LOG_DEBUG(class_logger(), "error in get asf info! file :" << path);
        return false;
      }
      info.header_size = static_cast<std::uint32_t>(asf.header_size);
      info.file_size = asf.file_size;
      // With the index at 900 in a file of 1000 bytes the tail is 100; without an index the whole
      // file counts as tail.
      info.tail_size = static_cast<std::uint32_t>(
          asf.has_index ? asf.file_size - asf.index_position : asf.file_size);
      info.bit_rate = asf.bit_rate;
      info.packet_size = asf.packet_size;
      info.packet_count = static_cast<std::uint32_t>(asf.packet_count);
      info.data_end = static_cast<std::uint32_t>(asf.header_size + asf.data_size);
      return true;
    }
    case MEDIA_KIND_RMFF: {
      Rmff_Info rm;
      if (rmff_get_info(file, rm) != MEDIA_OK) {
        KX_LOG_DEBUG(class_logger(), "error in get rmff info! file :" << path);
        return false;
      }
      info.header_size = rm.data_offset;
      info.file_size = rm.file_size;
      info.tail_size = static_cast<std::uint32_t>(rm.index_size);
      info.bit_rate = rm.bit_rate;
      // An offset from the start of the file: 2000 bytes of data beginning at 500 end at 2500.
      info.data_end = static_cast<std::uint32_t>(rm.data_offset + rm.data_size);
      return true;
    }
    case MEDIA_KIND_OTHER:
      break;
  }
  KX_LOG_DEBUG(class_logger(), "unkown file type, can't process! file: " << path);
  return false;
}
