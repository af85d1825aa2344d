/*
 * Maps a publish state to a string literal, which callers must not free.
 */
#include "lookout/core/seed_file_record.h"

const char* seed_state_text(std::uint32_t state) {
  switch (state) {
    case 0: return "未发布";
    case 1: return "正在发布";
    case 2: return "已发布";
    case 3: return "取消发布";
    default: return "";
  }
}
