// The replay tests' mutator: damages an input the way that finds faults in readers and
// decoders: flipped bits, boundary values written over size, length and count fields in either
// byte order, cuts, and repeated or inserted runs. Driven by a seeded generator, so a replay run
// is the same in every build.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace kxfuzz {

using Bytes = std::vector<std::uint8_t>;

// `interesting`: the boundary values; `widths`: the field widths they are written in.
inline Bytes mutate(Bytes b, std::mt19937& gen, std::span<const std::uint32_t> interesting,
                    std::span<const std::size_t> widths) {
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
      case 2: {
        std::uint64_t v = interesting[gen() % interesting.size()];
        if (gen() % 2) v |= v << 32;
        const std::size_t width = widths[gen() % widths.size()];
        const bool big = gen() % 2;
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

}  // namespace kxfuzz
