// The block cache's test fixture: a reader that the test completes itself (so the order of
// reads, failures and deliveries is the test's), a session that records its deliveries, and a
// cache over three small files listed in a publish database.
#pragma once

#include "conveyor/file_system/file_manager.h"
#include "conveyor/file_system/file_system.h"
#include "published_fixture.h"
#include "tests/support/run_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cachetest {

using conveyor::Block_Reader;
using conveyor::File_Data_Delivery;
using conveyor::File_Data_Request;
using conveyor::File_System;
using fstest::id;

inline constexpr std::uint32_t block = 8192;

// Reads start when the cache asks and finish when the test says, reading the real file then and
// running the cache's check after it, as the reader threads do.
struct Manual_Reader : Block_Reader {
  struct Read {
    int file;
    std::vector<ACE_Message_Block*> blocks;
    std::size_t bytes;
    std::uint64_t offset;
    std::uint32_t index;  // the token: the first block's
    std::shared_ptr<const proactor::Read_File_Check> check;
  };
  int open(std::uint32_t, Done d) override {
    done = std::move(d);
    return 0;
  }
  int read(std::uint32_t, int file, std::span<ACE_Message_Block* const> blocks, std::size_t bytes,
           std::uint64_t offset, std::uint32_t token, std::shared_ptr<const proactor::Read_File_Check> check) override {
    if (refuse != 0) {
      errno = refuse;
      return -1;
    }
    reads.push_back({file, {blocks.begin(), blocks.end()}, bytes, offset, token, std::move(check)});
    ++started;
    return 0;
  }
  void close() override { reads.clear(); }
  // Finishes the i-th outstanding read, with the file's bytes or with the error; after_read runs
  // between the read and the check.
  void complete(std::size_t i = 0, int error = 0, const std::function<void()>& after_read = {}) {
    const Read r = reads.at(i);
    reads.erase(reads.begin() + static_cast<std::ptrdiff_t>(i));
    std::size_t n = 0;
    for (std::size_t b = 0; error == 0 && b < r.blocks.size(); ++b) {
      const ssize_t got = ::pread(r.file, r.blocks[b]->wr_ptr(), r.blocks[b]->space(), static_cast<off_t>(r.offset + n));
      if (got <= 0) break;
      n += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) < r.blocks[b]->space()) break;
    }
    if (after_read) after_read();
    if (error == 0 && r.check) error = r.check->after_read(r.file);
    done(r.index, n, error);
  }
  Done done;
  std::deque<Read> reads;
  int started = 0;
  int refuse = 0;  // errno with which reads cannot start
};

// A session: one request at a time, what it was given, and the views it keeps when asked to.
struct Session : conveyor::File_Data_Handler {
  struct Got {
    std::uint32_t bytes;
    std::uint32_t error;
    std::string data;
  };
  Session() {
    request.head = &head;
    request.requester = this;
  }
  ~Session() override {
    for (ACE_Message_Block* v : views) v->release();
  }
  void handle_data_respond(const File_Data_Delivery& d) override {
    std::string data;
    if (ACE_Message_Block* view = d.head->cont()) {
      data.assign(view->rd_ptr(), view->length());
      d.head->cont(nullptr);
      if (keep_views) {
        views.push_back(view);
      } else {
        view->release();
      }
    }
    got.push_back({d.bytes, d.error, data});
  }
  // Asks for a range of file; request_data's result.
  int ask(File_System& fs, int file, std::uint64_t position, std::uint64_t length) {
    request.file = file;
    request.position = position;
    request.length = length;
    return fs.request_data(request);
  }
  ACE_Message_Block head{16};
  File_Data_Request request;
  std::vector<Got> got;
  bool keep_views = false;
  std::vector<ACE_Message_Block*> views;
};

inline std::string pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

struct Published_File {
  std::string path;
  std::uint8_t gcid;
  std::uint64_t size;
};

// Writes the publish database listing the files and opens the cache on it.
inline void open_cache(File_System& fs, proactor::Proactor& loop, const std::string& db,
                       const std::vector<Published_File>& files, std::uint32_t block_size, std::uint32_t blocks,
                       std::uint32_t readers = 2) {
  std::vector<fstest::Row> rows;
  for (const auto& f : files) rows.push_back({fstest::id_sql(f.gcid), fstest::id_sql(f.gcid), std::to_string(f.size), f.path});
  ASSERT_TRUE(fstest::write_published(db, rows));
  ASSERT_EQ(fs.open(readers, blocks, block_size, 25,
                    std::make_unique<conveyor::File_Manager>(0, conveyor::File_Manager::Reporters{}, &loop), db),
            0);
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return fs.file_manager()->resources().size() == files.size(); }));
}

struct Cache : ::testing::Test {
  void SetUp() override {
    // a: three and a half blocks; b: four blocks; c: two blocks.
    files = {{dir.file("a.rm"), 1, block * 3 + block / 2}, {dir.file("b.rm"), 2, block * 4},
             {dir.file("c.rm"), 3, block * 2}};
    for (auto& f : files) {
      contents[f.gcid] = pattern(f.size, static_cast<char>(f.gcid));
      std::ofstream(f.path, std::ios::binary) << contents[f.gcid];
    }
    open_cache(fs, loop, dir.file("published"), files, block, 8);
    for (auto& f : files) handles[f.gcid] = fs.find_file(id(f.gcid), f.size);
  }
  // Runs the loop until the session has had n deliveries.
  void until_delivered(const Session& s, std::size_t n = 1) {
    ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return s.got.size() >= n; }));
  }
  // Reads a whole block of a file into the cache for s and delivers it.
  void load(Session& s, std::uint8_t file, std::uint64_t file_block) {
    const std::size_t before = s.got.size();
    ASSERT_EQ(s.ask(fs, handles[file], file_block * block, block), 0);
    ASSERT_EQ(reader->reads.size(), 1u);
    reader->complete();
    until_delivered(s, before + 1);
  }
  std::string slice(std::uint8_t file, std::uint64_t from, std::uint64_t n) {
    return from < contents[file].size() ? contents[file].substr(from, n) : "";
  }

  kxtest::Temp_Dir dir{"conveyor-cache"};
  proactor::Proactor loop;
  Manual_Reader* reader = new Manual_Reader;
  File_System fs{&loop, std::unique_ptr<Block_Reader>(reader)};
  std::vector<Published_File> files;
  std::map<std::uint8_t, std::string> contents;
  std::map<std::uint8_t, int> handles;
};

}  // namespace cachetest
