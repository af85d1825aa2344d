/*
 * Writes each input to one file that the process reuses, runs the media header reader on it, and
 * aborts when an accepted file's reported size differs from the input's.
 */
#include "tessera/catalogue/split_info.h"
#include "tests/fuzz/catalogue/fuzz_file.h"
#include "tests/fuzz/catalogue/fuzz_targets.h"

#include <cstdlib>

int fuzz_media_readers(const std::uint8_t* data, std::size_t size) {
  static const Fuzz_File file("media");
  file.write(data, size);
  SplitInfo info;
  if (split_info::get_media_info(file.path(), info) && info.file_size != size) std::abort();
  return 0;
}

#ifdef KX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_media_readers(data, size);
}
#endif
