// Runs the fuzz targets over their stored inputs and over a fixed-seed run of random mutations
// of them, so every build (the sanitizer build above all) exercises the readers with damaged
// and hostile files. The open-ended search is run-fuzzers with clang's libFuzzer.
#include "tests/fuzz/catalogue/fuzz_targets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> corpus(const std::string& target) {
  std::vector<Bytes> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(KX_SOURCE_DIR "/tests/fuzz/catalogue/corpus/" + target)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

// Damages an input the way that finds faults in header readers: flipped bits, boundary values
// written over size and offset fields, cuts, and repeated or inserted runs.
Bytes mutate(Bytes b, std::mt19937& gen) {
  static const std::uint32_t kInteresting[] = {0, 1, 7, 8, 23, 24, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF,
                                               0x80000000, 0xFFFFFFFF, 10000000, 65535, 65536, 1024};
  const int steps = 1 + static_cast<int>(gen() % 6);
  for (int i = 0; i < steps; ++i) {
    std::size_t at = b.empty() ? 0 : gen() % b.size();
    switch (gen() % 6) {
      case 0:
        if (!b.empty()) b[at] ^= static_cast<std::uint8_t>(1u << (gen() % 8));
        break;
      case 1:
        if (!b.empty()) b[at] = static_cast<std::uint8_t>(gen());
        break;
      case 2: {  // a boundary value as a 4- or 8-byte field, either byte order
        std::uint64_t v = kInteresting[gen() % std::size(kInteresting)];
        if (gen() % 2) v |= v << 32;
        std::size_t width = gen() % 2 ? 4 : 8;
        bool big = gen() % 2;
        for (std::size_t k = 0; k < width && at + k < b.size(); ++k) {
          std::size_t shift = 8 * (big ? width - 1 - k : k);
          b[at + k] = static_cast<std::uint8_t>(v >> shift);
        }
        break;
      }
      case 3:
        b.resize(at);
        break;
      case 4: {
        std::size_t n = std::min<std::size_t>(b.size() - at, gen() % 64);
        Bytes run(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        b.insert(b.begin() + static_cast<long>(at), run.begin(), run.end());
        break;
      }
      default: {
        std::size_t n = gen() % 32;
        for (std::size_t k = 0; k < n; ++k) b.insert(b.begin() + static_cast<long>(at), static_cast<std::uint8_t>(gen()));
        break;
      }
    }
  }
  return b;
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
