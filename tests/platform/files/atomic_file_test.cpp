// Whole-file writes: the bytes reach the disk before the new name points at them. The test
// program's own fsync stands in front of the C library's and notes what each call flushed.
#include "platform/files/atomic_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct Flush {
  std::string path;         // what the descriptor names
  std::string target_text;  // what the target file held at that moment
};

std::mutex flushes_mutex;
std::vector<Flush> flushes;
std::string watched_target;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  char name[4096] = {};
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
  {
    std::lock_guard<std::mutex> lock(flushes_mutex);
    if (!watched_target.empty()) {
      flushes.push_back({n > 0 ? std::string(name, static_cast<std::size_t>(n)) : "", read_text(watched_target)});
    }
  }
  return real(fd);
}

std::vector<std::string> syncfs_folders;

extern "C" int syncfs(int fd) {
  using Syncfs = int (*)(int);
  static Syncfs real = reinterpret_cast<Syncfs>(::dlsym(RTLD_NEXT, "syncfs"));
  char name[4096] = {};
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
  {
    std::lock_guard<std::mutex> lock(flushes_mutex);
    syncfs_folders.push_back(n > 0 ? std::string(name, static_cast<std::size_t>(n)) : "");
  }
  return real(fd);
}

TEST(Atomic_File, FileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kx-atomic-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string target = (dir / "seedfiles.dat").string();
  std::ofstream(target) << "old";
  {
    std::lock_guard<std::mutex> lock(flushes_mutex);
    watched_target = target;
    flushes.clear();
  }
  ASSERT_EQ(write_file_atomically(target, "new bytes"), Atomic_Write_Result::ok);
  std::vector<Flush> seen;
  {
    std::lock_guard<std::mutex> lock(flushes_mutex);
    seen = flushes;
    watched_target.clear();
  }
  EXPECT_EQ(read_text(target), "new bytes");

  const struct {
    const char* what;
    bool (*matches)(const Flush&, const std::filesystem::path&);
    const char* target_then;
  } rows[] = {
      {"the temporary file, while the target still holds the old bytes",
       [](const Flush& f, const std::filesystem::path&) {
         return std::filesystem::path(f.path).filename().string().starts_with(".kxtmp.");
       },
       "old"},
      {"the folder, once the target holds the new bytes",
       [](const Flush& f, const std::filesystem::path& d) { return std::filesystem::path(f.path) == d; }, "new bytes"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto at = std::find_if(seen.begin(), seen.end(), [&](const Flush& f) { return row.matches(f, dir); });
    ASSERT_NE(at, seen.end());
    EXPECT_EQ(at->target_text, row.target_then);
  }
  std::filesystem::remove_all(dir);
}

// Many small records: each is in place at once without a flush of its own, and one later sync
// makes all of them durable with one flush of their file system.
TEST(Atomic_File, DeferredWritesAreFlushedTogetherByOneSync) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kx-deferred-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::lock_guard<std::mutex> lock(flushes_mutex);
    watched_target = (dir / "a.idx").string();
    flushes.clear();
    syncfs_folders.clear();
  }
  for (const char* name : {"a.idx", "b.idx", "c.qcid"}) {
    ASSERT_EQ(write_file_atomically((dir / name).string(), name, Durability::deferred), Atomic_Write_Result::ok);
    EXPECT_EQ(read_text((dir / name).string()), name);
  }
  {
    std::lock_guard<std::mutex> lock(flushes_mutex);
    EXPECT_TRUE(flushes.empty());
    EXPECT_TRUE(syncfs_folders.empty());
  }
  EXPECT_TRUE(sync_deferred_writes());
  EXPECT_TRUE(sync_deferred_writes());  // nothing left to flush
  {
    std::lock_guard<std::mutex> lock(flushes_mutex);
    EXPECT_EQ(syncfs_folders, std::vector<std::string>{dir.string()});
    watched_target.clear();
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kxtmp.")) << entry.path();
  }
  std::filesystem::remove_all(dir);
}

// A deferred write names a whole file: a new target appears with all its bytes, an old one is
// replaced at once (a reader of the old file keeps reading the old bytes), both readable by
// other programs, and a writer that fails or throws leaves the target as it was and nothing
// else in the folder.
TEST(Atomic_File, DeferredWritesPutWholeFilesInPlaceAndLeaveNothingElse) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kx-deferred-place-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fresh = (dir / "new.idx").string();
  const std::string old = (dir / "old.idx").string();
  std::ofstream(old) << "old";
  std::ifstream reader(old);
  for (const std::string& target : {fresh, old}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(write_file_atomically(target, "whole " + target, Durability::deferred), Atomic_Write_Result::ok);
    EXPECT_EQ(read_text(target), "whole " + target);
    const auto perms = std::filesystem::status(target).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, static_cast<std::filesystem::perms>(0644));
  }
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old");

  EXPECT_THROW(write_file_atomically(
                   old, [](std::string&) -> bool { throw std::bad_alloc(); }, Durability::deferred),
               std::bad_alloc);
  EXPECT_EQ(write_file_atomically(dir.string() + "/missing/x.idx", "x", Durability::deferred),
            Atomic_Write_Result::cannot_create);
  EXPECT_EQ(read_text(old), "whole " + old);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new.idx", "old.idx"}));
  std::filesystem::remove_all(dir);
}

// A file made piece by piece: the pieces land in order, and the target keeps its old bytes
// until the last piece is in.
TEST(Atomic_File, PiecesLandInOrderAndTheTargetChangesOnlyAfterTheLast) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kx-pieces-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string target = (dir / "auto_url.txt").string();
  std::ofstream(target) << "old";
  const std::vector<std::string> pieces = {"first line\n", std::string(100000, 'x'), "", "last\n"};
  std::size_t asked = 0;
  const auto result = write_file_atomically(target, [&](std::string& piece) {
    EXPECT_TRUE(piece.empty()) << "each piece starts empty";
    EXPECT_EQ(read_text(target), "old");
    piece += pieces[asked];
    return ++asked < pieces.size();
  });
  ASSERT_EQ(result, Atomic_Write_Result::ok);
  EXPECT_EQ(asked, pieces.size());
  EXPECT_EQ(read_text(target), "first line\n" + std::string(100000, 'x') + "last\n");
  std::filesystem::remove_all(dir);
}

// A piece maker that throws (memory ran out while a piece was made, say) leaves the target as it
// was, and neither the temporary file nor its descriptor behind.
TEST(Atomic_File, APieceThatThrowsLeavesNoTemporaryBehind) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kx-throwing-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string target = (dir / "seedfiles.dat").string();
  std::ofstream(target) << "old";
  const auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = open_descriptors();
  int asked = 0;
  EXPECT_THROW(write_file_atomically(target,
                                     [&](std::string& piece) -> bool {
                                       if (++asked == 2) throw std::bad_alloc();
                                       piece = "first\n";
                                       return true;
                                     }),
               std::bad_alloc);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(dir);
}
