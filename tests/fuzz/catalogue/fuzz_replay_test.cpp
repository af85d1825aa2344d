// Runs the fuzz targets over their stored inputs and over a fixed-seed run of random mutations
// of them, so every build (the sanitizer build above all) exercises the readers with damaged
// and hostile files. The open-ended search is run-fuzzers with clang's libFuzzer.
#include "tests/fuzz/catalogue/fuzz_targets.h"
#include "tests/fuzz/fuzz_mutation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

using kxfuzz::Bytes;

std::vector<Bytes> corpus(const std::string& target) {
  std::vector<Bytes> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KX_SOURCE_DIR) + "/tests/fuzz/catalogue/corpus/" + target)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

// Boundary values of size and offset fields, written in 8 or 4 bytes.
Bytes mutate(Bytes b, std::mt19937& gen) {
  static const std::uint32_t kInteresting[] = {0, 1, 7, 8, 23, 24, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF,
                                               0x80000000, 0xFFFFFFFF, 10000000, 65535, 65536, 1024};
  static const std::size_t kWidths[] = {8, 4};
  return kxfuzz::mutate(std::move(b), gen, kInteresting, kWidths);
}

void replay(const std::string& target, int (*fuzz)(const std::uint8_t*, std::size_t)) {
  std::vector<Bytes> inputs = corpus(target);
  ASSERT_FALSE(inputs.empty());
  for (const Bytes& input : inputs) fuzz(input.data(), input.size());
  fuzz(nullptr, 0);
  std::mt19937 gen(20240611);
  for (int i = 0; i < 3000; ++i) {
    Bytes input = mutate(inputs[gen() % inputs.size()], gen);
    fuzz(input.data(), input.size());
  }
}

}  // namespace

TEST(CatalogueFuzzReplay, MediaReaders) { replay("media_readers", &fuzz_media_readers); }

TEST(CatalogueFuzzReplay, RecordReaders) { replay("record_readers", &fuzz_record_readers); }
