// A console tree (bin/, conf/, sysfile/, media/) with media files of chosen sizes and ".idx"
// records written as the publish service writes them, and a listener that counts what it hears.
#pragma once

#include "common/record_name.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/seed_file_manager.h"

#include "tests/support/temp_dir.h"
#include "tests/support/wire_bytes.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace seedtest {

using kxtest::Bytes;

class Seed_Tree {
 public:
  Seed_Tree() {
    for (const char* sub : {"bin", "conf", "sysfile", "media"}) std::filesystem::create_directories(tree_.path() / sub);
    init_app_paths((tree_.path() / "bin").string());
  }

  const std::filesystem::path& root() const { return tree_.path(); }

  // A media file of `size` bytes (sparse) below media/; its full path.
  std::string media(const std::string& relative, std::uint64_t size) const {
    const std::filesystem::path file = tree_.path() / "media" / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).flush();
    std::filesystem::resize_file(file, size);
    return file.string();
  }

  // The file's ".idx" record with the header line and the given "key=value" lines.
  void write_idx(const std::string& media_path, const std::vector<std::pair<std::string, std::string>>& keys) const {
    std::ofstream out(record_file_path((tree_.path() / "sysfile").string(), media_path + ".idx"), std::ios::binary);
    out << "## DO NOT MODIFY THIS FILE!!\n";
    for (const auto& [key, value] : keys) out << key << '=' << value << '\n';
  }

 private:
  kxtest::Temp_Dir tree_{"console-seeds"};
};

struct Counting_Listener : SeedFileManagerEvent {
  void OnSeedFileInfoUpdate() override { ++heard; }
  std::atomic<int> heard{0};
};

struct Seed {
  std::string path;
  std::uint64_t size = 0;
  std::uint32_t bitrate = 0;
  std::uint32_t status = 0;
  std::string url;
  std::string buf_adv;
};

// The payload of a seed-information answer (132) listing `seeds`.
inline Bytes seed_answer(const std::vector<Seed>& seeds) {
  Bytes out = kxtest::concat({kxtest::le(0, 2), kxtest::le(seeds.size(), 4)});
  for (const Seed& s : seeds) {
    const Bytes entry = kxtest::concat({kxtest::counted(s.path), kxtest::le(s.size, 8), kxtest::le(s.bitrate, 4),
                                        kxtest::le(s.status, 4), kxtest::counted(s.url), kxtest::counted(s.buf_adv),
                                        kxtest::counted("pause"), kxtest::counted("run"), kxtest::counted("text")});
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

}  // namespace seedtest
