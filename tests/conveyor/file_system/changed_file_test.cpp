// A published file that changes after the cache opened it for its gcid: what is read from it
// since is dropped and the gcid refused until the publish database lists it anew, while what was
// read before is still served. Each mark of a change (size, modification time, inode), and a
// write that lands between a read and its check.
#include "cache_fixture.h"
#include "conveyor/file_system/opened_file.h"
#include "tests/support/captured_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using namespace cachetest;
using conveyor::Opened_File;

namespace {

constexpr std::uint64_t changing_size = 4 * block;
constexpr std::uint32_t changed_error = Opened_File::changed_error;

timespec mtime_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

void set_mtime(const std::string& path, timespec t) {
  const timespec times[2] = {{0, UTIME_OMIT}, t};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The same second, another nanosecond: a change that only the nanoseconds show.
timespec next_nanosecond(timespec t) {
  t.tv_nsec = t.tv_nsec == 0 ? 1 : t.tv_nsec - 1;
  return t;
}

// Writes bytes over the file's own: the same inode, and the same size for bytes of its size.
void write_in_place(const std::string& path, const std::string& bytes, std::uint64_t at = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Files published besides the fixture's three, each of four blocks, the first bytes of their
// content "before", what changes write "after".
struct Changed_File : Cache {
  // Writes the file, lists it with gcid g and opens it for that gcid; its handle.
  int publish(std::uint8_t g, const std::string& name) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << before;
    files.push_back({path, g, changing_size});
    relist();
    contents[g] = before;
    return handles[g] = fs.find_file(id(g), changing_size);
  }
  // The publish database with the files, as the cache's next reload finds it.
  void relist() {
    std::vector<fstest::Row> rows;
    for (const auto& f : files) {
      rows.push_back({fstest::id_sql(f.gcid), fstest::id_sql(f.gcid), std::to_string(f.size), f.path});
    }
    ASSERT_TRUE(fstest::write_published(dir.file("published"), rows));
    ASSERT_GE(fs.file_manager()->update_published_movies(), 0);
    ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return !fs.file_manager()->database().busy(); }));
  }
  // A new piece read for s, with a change made between the read and its check when given.
  void read_piece(Session& s, int fd, std::uint64_t position, std::uint64_t length,
                  const std::function<void()>& during = {}) {
    const std::size_t n = s.got.size();
    ASSERT_EQ(s.ask(fs, fd, position, length), 0);
    ASSERT_EQ(reader->reads.size(), 1u);
    reader->complete(0, 0, during);
    until_delivered(s, n + 1);
    ASSERT_EQ(s.got.size(), n + 1);
  }

  const std::string before = pattern(changing_size, 'p');
  const std::string after = pattern(changing_size, 'q');
};

}  // namespace

TEST_F(Changed_File, AReadThatFindsTheFileChangedIsDroppedAndItsGcidRefusedWhatWasReadBeforeStays) {
  kxtest::Captured_Log log("File_System");
  struct Case {
    const char* name;
    std::function<void(const std::string& path, timespec opened)> change;
    bool during_read;  // between the read and its check, else before the read
  };
  const std::string& after_bytes = after;
  const Case cases[] = {
      {"size only", [](const std::string& path, timespec opened) {
         write_in_place(path, "+", changing_size);
         set_mtime(path, opened);
       }, false},
      {"modification time only, in its nanoseconds", [&](const std::string& path, timespec opened) {
         write_in_place(path, after_bytes);
         set_mtime(path, next_nanosecond(opened));
       }, false},
      {"inode only: replaced by rename", [&](const std::string& path, timespec opened) {
         const std::string other = path + ".new";
         std::ofstream(other, std::ios::binary) << after_bytes;
         set_mtime(other, opened);
         ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
       }, false},
      {"written while the read ran", [&](const std::string& path, timespec opened) {
         write_in_place(path, after_bytes);
         set_mtime(path, next_nanosecond(opened));
       }, true},
  };
  std::uint8_t g = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "changing-" + std::to_string(g) + ".wmv";
    const int fd = publish(g, name);
    ASSERT_GE(fd, 0);
    const std::string path = dir.file(name);
    const timespec opened = mtime_of(path);
    Session s;
    ASSERT_NO_FATAL_FAILURE(read_piece(s, fd, 0, 100));
    EXPECT_EQ(s.got[0].data, before.substr(0, 100));
    // Pieces 1 and 2 in one read, which finds the file changed: neither is kept nor sent.
    if (!c.during_read) c.change(path, opened);
    ASSERT_NO_FATAL_FAILURE(read_piece(s, fd, block + 10, block, [&] {
      if (c.during_read) c.change(path, opened);
    }));
    EXPECT_EQ(s.got[1].error, changed_error);
    EXPECT_EQ(s.got[1].data, "");
    EXPECT_EQ(fs.find_file(id(g), changing_size), -1);
    // The piece read before the change is that content: still served, without a read.
    const int started = reader->started;
    ASSERT_EQ(s.ask(fs, fd, 50, 100), 0);
    until_delivered(s, 3);
    ASSERT_EQ(s.got.size(), 3u);
    EXPECT_EQ(s.got[2].data, before.substr(50, 100));
    // Nothing else is read from it again: the dropped pieces, and one never read.
    for (std::uint64_t position : {block + 10, 2 * block, 3 * block}) {
      errno = 0;
      EXPECT_EQ(s.ask(fs, fd, position, 100), -1) << position;
      EXPECT_EQ(errno, static_cast<int>(changed_error));
    }
    EXPECT_EQ(reader->started, started);
    fs.cancel_request(s.request);
    ++g;
  }
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "file with cid: [A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B20A ] changed "
                                                 "since it was opened: what was read since is dropped. path=" +
                                                     dir.file("changing-10.wmv")));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "changed since it was opened: refused until published anew."));
  // The fixture's files, unchanged, are served as before.
  Session other;
  ASSERT_NO_FATAL_FAILURE(read_piece(other, handles[2], 0, 100));
  EXPECT_EQ(other.got[0].data, slice(2, 0, 100));
}

TEST_F(Changed_File, ARefusedGcidIsServedAgainOnlyOnceTheDatabaseListsItAnew) {
  const int fd = publish(10, "changing.wmv");
  ASSERT_GE(fd, 0);
  const std::string path = dir.file("changing.wmv");
  // A reload that lists it as before keeps the open file.
  relist();
  EXPECT_EQ(fs.find_file(id(10), changing_size), fd);
  const timespec opened = mtime_of(path);
  write_in_place(path, after);
  set_mtime(path, next_nanosecond(opened));
  Session s;
  ASSERT_NO_FATAL_FAILURE(read_piece(s, fd, 0, 100));
  EXPECT_EQ(s.got[0].error, changed_error);
  struct Step {
    const char* name;
    bool listed;
    bool served;
  };
  const Step steps[] = {
      {"listed as before", true, false},
      {"its row gone", false, false},
      {"its row back", true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Published_File file{path, 10, changing_size};
    std::erase_if(files, [](const Published_File& f) { return f.gcid == 10; });
    if (step.listed) files.push_back(file);
    relist();
    const int now = fs.find_file(id(10), changing_size);
    EXPECT_EQ(now >= 0, step.served);
    if (now < 0) continue;
    // Opened afresh: what the file holds now, checked against what it is now.
    EXPECT_NE(now, fd);
    ASSERT_NO_FATAL_FAILURE(read_piece(s, now, block, 100));
    EXPECT_EQ(s.got.back().error, 0u);
    EXPECT_EQ(s.got.back().data, after.substr(block, 100));
  }
}

// Through the event loop's file readers: the reader threads run the check.
TEST(Changed_File_Reads, AFileRewrittenInPlaceIsCaughtByTheReaderThreads) {
  kxtest::Temp_Dir dir{"conveyor-changed"};
  const std::string path = dir.file("a.wmv");
  constexpr std::uint64_t size = 4 * 131072;
  const std::string bytes = pattern(size, 'm');
  std::ofstream(path, std::ios::binary) << bytes;
  proactor::Proactor loop;
  File_System fs(&loop);
  open_cache(fs, loop, dir.file("published"), {{path, 1, size}}, 131072, 16);
  const int fd = fs.find_file(id(1), size);
  ASSERT_GE(fd, 0);
  Session s;
  ASSERT_EQ(s.ask(fs, fd, 0, 100), 0);
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return s.got.size() == 1; }));
  EXPECT_EQ(s.got[0].data, bytes.substr(0, 100));
  const timespec opened = mtime_of(path);
  write_in_place(path, pattern(size, 'n'));
  set_mtime(path, next_nanosecond(opened));
  ASSERT_EQ(s.ask(fs, fd, 2 * 131072, 100), 0);
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return s.got.size() == 2; }));
  EXPECT_EQ(s.got[1].error, changed_error);
  EXPECT_EQ(s.got[1].data, "");
  EXPECT_EQ(fs.find_file(id(1), size), -1);
  ASSERT_EQ(s.ask(fs, fd, 0, 100), 0);
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return s.got.size() == 3; }));
  EXPECT_EQ(s.got[2].data, bytes.substr(0, 100));
  fs.close();
}
