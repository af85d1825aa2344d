// Writes the wire fuzz targets' seeds as files, one folder per target, for the libFuzzer runs:
//   wire_fuzz_seeds <folder>
#include "tests/fuzz/wire/wire_seeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  for (const std::string& target : wire_fuzz_targets()) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / target;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const auto& seed : wire_seeds(target)) {
      std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
  return 0;
}
