// Runs the wire fuzz targets over their seeds (well-formed messages from the encoders), the
// stored inputs that once found faults, and a fixed-seed run of random mutations of them, so
// every build (the sanitizer build above all) exercises the decoders with damaged and hostile
// frames. The open-ended search is run-fuzzers with clang's libFuzzer.
#include "tests/fuzz/fuzz_mutation.h"
#include "tests/fuzz/wire/fuzz_targets.h"
#include "tests/fuzz/wire/wire_seeds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

using kxfuzz::Bytes;
using Target = int (*)(const std::uint8_t*, std::size_t);

std::vector<Bytes> stored(const std::string& target) {
  std::vector<Bytes> inputs;
  const std::filesystem::path dir = std::string(KX_SOURCE_DIR) + "/tests/fuzz/wire/corpus/" + target;
  if (!std::filesystem::exists(dir)) return inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

// Boundary values of length and count fields (string, list and frame limits), written in 2, 4
// or 8 bytes.
Bytes mutate(Bytes b, std::mt19937& gen) {
  static const std::uint32_t kInteresting[] = {0, 1, 4, 7, 16, 20, 0x7F, 0x80, 0xFF, 0x1000, 0x1001, 0xFFFF,
                                               0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 49151, 65536, 4096};
  static const std::size_t kWidths[] = {2, 4, 8};
  return kxfuzz::mutate(std::move(b), gen, kInteresting, kWidths);
}

void replay(const std::string& target, Target fuzz) {
  const std::vector<Bytes> seeds = wire_seeds(target);
  ASSERT_FALSE(seeds.empty());
  // A seed the decoder refuses would start the search from garbage, and shows a decoder that
  // refuses what its own side encodes.
  for (std::size_t i = 0; i < seeds.size(); ++i) EXPECT_EQ(fuzz(seeds[i].data(), seeds[i].size()), 1) << "seed " << i;

  std::vector<Bytes> inputs = stored(target);
  for (const Bytes& input : inputs) fuzz(input.data(), input.size());
  fuzz(nullptr, 0);
  inputs.insert(inputs.end(), seeds.begin(), seeds.end());
  std::mt19937 gen(20240611);
  for (int i = 0; i < 3000; ++i) {
    Bytes input = mutate(inputs[gen() % inputs.size()], gen);
    fuzz(input.data(), input.size());
  }
}

}  // namespace

TEST(WireFuzzReplay, MonitorFrames) { replay("monitor_frames", &fuzz_monitor_frames); }

TEST(WireFuzzReplay, AdminFrames) { replay("admin_frames", &fuzz_admin_frames); }

TEST(WireFuzzReplay, P2PCodecs) { replay("p2p_codecs", &fuzz_p2p_codecs); }

TEST(WireFuzzReplay, AdvertQuery) { replay("advert_query", &fuzz_advert_query); }

TEST(WireFuzzReplay, HubAnswers) { replay("hub_answers", &fuzz_hub_answers); }

TEST(WireFuzzReplay, ReportAnswers) { replay("report_answers", &fuzz_report_answers); }

TEST(WireFuzzReplay, P2PFactory) { replay("p2p_factory", &fuzz_p2p_factory); }
