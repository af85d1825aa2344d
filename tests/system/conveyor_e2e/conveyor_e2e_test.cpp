// The road of one data request, end to end: tessera publishes real .wmv and .rm files (made by
// ffmpeg) when the monitor port asks it to scan their directory, and conveyor, in the same
// install tree, serves their bytes to a P2P peer. Both run as services through svcctl, with a
// registry of their own; every hub they would talk to is a closed port on 127.0.0.1.
#include "program_fixture.h"
#include "tests/peers/p2p/p2p_peer.h"
#include "tests/support/wait_for.h"
#include "tests/support/wire_bytes.h"
#include "tests/tessera/monitor/monitor_wire_client.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace p2ppeer;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;
using std::chrono::seconds;

constexpr std::uint64_t block_bytes = 128 * 1024;  // the block cache's default block

std::string quoted(const std::string& text) { return "'" + text + "'"; }

struct Published {
  std::string gcid;  // raw bytes
  std::uint64_t size = 0;
};

// The rows of the publish database by file path; empty while it cannot be read.
std::map<std::string, Published> published_movies(const std::string& db_file) {
  std::map<std::string, Published> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "select gcid, file_size, file_path from published_movies;", -1, &s, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* gcid = static_cast<const char*>(sqlite3_column_blob(s, 0));
        Published p{std::string(gcid ? gcid : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0))),
                    static_cast<std::uint64_t>(sqlite3_column_int64(s, 1))};
        rows[reinterpret_cast<const char*>(sqlite3_column_text(s, 2))] = p;
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return rows;
}

long long count_rows(const std::string& db_file, const std::string& query) {
  sqlite3* db = nullptr;
  long long n = -1;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return n;
}

class Conveyor_E2E_Test : public Program_Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/kx-e2e-media-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    const std::string dir = pattern;
    const std::string ff = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=";
    // Two of the samples, one clip over 1 MiB, and one published only after conveyor started.
    const std::string script = std::string(KX_SOURCE_DIR) + "/scripts/make-sample-media";
    const std::string big = ff + "30:size=320x240:rate=15 -f lavfi -i sine=duration=30:sample_rate=22050 "
                                 "-c:v wmv2 -b:v 1000k -c:a wmav2 -b:a 64k " + quoted(dir + "/big.wmv");
    const std::string late = ff + "13:size=320x240:rate=15 -f lavfi -i sine=duration=13:sample_rate=8000 "
                                  "-c:v rv10 -b:v 150k -c:a real_144 -ac 1 -ar 8000 " + quoted(dir + "/late.rm");
    if (std::system((quoted(script) + " " + quoted(dir + "/sample") + " >/dev/null").c_str()) != 0 ||
        std::system(big.c_str()) != 0 || std::system(late.c_str()) != 0) {
      fs::remove_all(dir);
      return;
    }
    media_dir_ = dir;
  }
  static void TearDownTestSuite() {
    if (!media_dir_.empty()) fs::remove_all(media_dir_);
    media_dir_.clear();
  }

  void SetUp() override {
    Program_Test::SetUp();
    ASSERT_FALSE(media_dir_.empty()) << "ffmpeg could not make the media";
    fs::create_directories(tree_ + "/media");
    fs::create_directories(tree_ + "/later");
    fs::copy_file(media_dir_ + "/sample/clip-a.wmv", tree_ + "/media/clip-a.wmv");
    fs::copy_file(media_dir_ + "/sample/clip-c.rm", tree_ + "/media/clip-c.rm");
    fs::copy_file(media_dir_ + "/big.wmv", tree_ + "/media/big.wmv");
    fs::copy_file(media_dir_ + "/late.rm", tree_ + "/later/late.rm");
    ASSERT_GT(fs::file_size(tree_ + "/media/big.wmv"), 1024u * 1024u);

    // conveyor beside tessera in the same tree.
    std::error_code ec;
    fs::create_hard_link(CONVEYOR_PROGRAM, tree_ + "/bin/conveyor", ec);
    if (ec) fs::copy_file(CONVEYOR_PROGRAM, tree_ + "/bin/conveyor");
    for (const char* file : {"dt_services.conf", "dt_prop.conf"})
      fs::copy_file(std::string(KX_STAGE_DIR) + "/conf/" + file, tree_ + "/conf/" + file);

    monitor_port_ = kxtest::closed_port();
    p2p_port_ = kxtest::closed_port();
    const std::string closed = std::to_string(kxtest::closed_port());
    write("conf/seedhost.conf", "# test settings\nreport.domain=127.0.0.1\nsystem.file.path=../sysfile/\n"
                                "seedhost.monitor.port=" + std::to_string(monitor_port_) + "\n"
                                "transfer_listener.port=" + std::to_string(kxtest::closed_port()) + "\n"
                                "seedhost.hub.resource.host=127.0.0.1\nseedhost.hub.resource.port=" + closed + "\n"
                                "seedhost.hub.command.timeout.seconds=1\n");
    write("conf/settings.conf", "[P2P_Server]\nport=#" + std::to_string(p2p_port_) + "\n[Stats]\nsession_stat=#1\n"
                                "[Hubs]\n\"ping_hub\"=\"127.0.0.1\"\n\"ping_hub_telecom\"=\"127.0.0.1\"\n"
                                "\"ping_hub_netcom\"=\"127.0.0.1\"\nping_port=#" + closed + "\n"
                                "\"probe_host\"=\"127.0.0.1\"\nprobe_port=#" + closed + "\n"
                                "\"rera_hub\"=\"127.0.0.1\"\n\"rera_hub_telecom\"=\"127.0.0.1\"\n"
                                "\"rera_hub_netcom\"=\"127.0.0.1\"\nrera_port=#" + closed + "\n");

    ASSERT_EQ(tessera("-i").exit_code, 0);
    ASSERT_EQ(run_command(tree_ + "/bin/conveyor -i").exit_code, 0);
    publisher_ = publish_service();
    conveyor_ = svc::open_service(*scm_, "VEDEVADerezur");
    ASSERT_TRUE(publisher_ && conveyor_) << svc::last_error_message();
    for (svc::Service* s : {publisher_.get(), conveyor_.get()}) {
      ASSERT_TRUE(svc::start_service(*s)) << svc::last_error_message();
      wait_for_state(*s, svc::SERVICE_RUNNING);
    }
    ASSERT_TRUE(kxtest::wait_for([&] { return monitortest::Wire_Client(monitor_port_).connected(); }, seconds(30)));
    ASSERT_TRUE(kxtest::wait_for([&] { return Peer().connect(p2p_port_); }, seconds(30)));
  }

  // Asks tessera on the monitor port to publish a directory; the answer's result code.
  int publish_directory(const std::string& dir) {
    monitortest::Wire_Client client(monitor_port_);
    client.send(monitortest::frame(123, concat({le(1, 4), counted(dir)})));
    auto answer = client.read_frame();
    if (!answer) return -1;
    monitortest::Wire_Reader r(answer->payload);
    return r.i16();
  }

  // Waits until the publish database lists the file; its row.
  Published wait_published(const std::string& path) {
    Published row;
    EXPECT_TRUE(kxtest::wait_for([&] {
      auto rows = published_movies(tree_ + "/dat/published");
      auto it = rows.find(path);
      if (it == rows.end()) return false;
      row = it->second;
      return true;
    }, seconds(120))) << path << " was not published";
    return row;
  }

  // A peer bound to the file, or null when the handshake was refused.
  std::unique_ptr<Peer> bound_peer(const Published& file, std::uint8_t* result = nullptr) {
    auto peer = std::make_unique<Peer>();
    if (!peer->connect(p2p_port_)) return nullptr;
    peer->send(handshake_command(file.gcid, file.size));
    auto answer = peer->read_response();
    if (result) *result = answer ? answer->result : 255;
    if (!answer || answer->header.type != handshake_resp || answer->result != 0) return nullptr;
    peer->send(interested_command());
    auto interest = peer->read_response();
    if (!interest || interest->range_length != file.size) return nullptr;
    return peer;
  }

  void stop(svc::Service& service) {
    svc::Service_Status status;
    ASSERT_TRUE(svc::control_service(service, svc::SERVICE_CONTROL_STOP, status)) << svc::last_error_message();
    EXPECT_EQ(wait_for_state(service, svc::SERVICE_STOPPED).win32_exit_code, 0u);
  }

  std::uint16_t monitor_port_ = 0;
  std::uint16_t p2p_port_ = 0;
  std::unique_ptr<svc::Service> publisher_;
  std::unique_ptr<svc::Service> conveyor_;
  static std::string media_dir_;
};

std::string Conveyor_E2E_Test::media_dir_;

TEST_F(Conveyor_E2E_Test, PublishedMediaAreServedByteForByte) {
  ASSERT_EQ(publish_directory(tree_ + "/media"), 0);
  std::map<std::string, Published> files;
  for (const char* name : {"clip-a.wmv", "clip-c.rm", "big.wmv"}) {
    const std::string path = tree_ + "/media/" + name;
    files[path] = wait_published(path);
    ASSERT_EQ(files[path].size, fs::file_size(path)) << path;
  }

  std::mt19937_64 seeded(33);
  for (const auto& [path, file] : files) {
    SCOPED_TRACE(path);
    std::unique_ptr<Peer> peer;
    // conveyor reads the published list off its event loop, at start and every minute.
    ASSERT_TRUE(kxtest::wait_for([&] { return (peer = bound_peer(file)) != nullptr; }, seconds(90)));
    struct Range {
      const char* what;
      std::uint64_t position, length;
    };
    std::vector<Range> ranges = {{"first byte", 0, 1},
                                 {"last byte", file.size - 1, 1},
                                 {"across a block boundary", block_bytes - 100, 200},
                                 {"whole file", 0, file.size}};
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t position = seeded() % file.size;
      ranges.push_back({"seeded range", position, 1 + seeded() % (file.size - position)});
    }
    for (const Range& r : ranges) {
      peer->send(request_command(r.position, r.length));
      auto answer = peer->read_response();
      ASSERT_TRUE(answer) << r.what;
      EXPECT_EQ(answer->result, 0) << r.what;
      EXPECT_EQ(answer->data_pos, r.position) << r.what;
      EXPECT_EQ(answer->data.size(), r.length) << r.what;
      EXPECT_TRUE(matches_file(path, r.position, answer->data)) << r.what << " at " << r.position;
    }
    for (const Range& r : std::vector<Range>{{"past the end", file.size - 10, 20}, {"at the end", file.size, 1}}) {
      peer->send(request_command(r.position, r.length));
      auto answer = peer->read_response();
      ASSERT_TRUE(answer) << r.what;
      EXPECT_EQ(answer->header.type, request_resp) << r.what;
      EXPECT_EQ(answer->result, 101) << r.what;
      EXPECT_TRUE(answer->data.empty()) << r.what;
    }
    std::uint8_t refusal = 0;
    EXPECT_EQ(bound_peer({file.gcid, file.size + 1}, &refusal), nullptr);
    EXPECT_EQ(refusal, 102) << "right gcid, wrong size";
  }

  // A file published while conveyor runs is served once conveyor has reloaded its list.
  ASSERT_EQ(publish_directory(tree_ + "/later"), 0);
  const std::string late_path = tree_ + "/later/late.rm";
  const Published late = wait_published(late_path);
  std::unique_ptr<Peer> peer;
  ASSERT_TRUE(kxtest::wait_for([&] { return (peer = bound_peer(late)) != nullptr; }, seconds(150)));
  peer->send(request_command(0, late.size));
  auto answer = peer->read_response();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(matches_file(late_path, 0, answer->data));
  peer.reset();

  stop(*conveyor_);
  stop(*publisher_);
  EXPECT_GT(count_rows(tree_ + "/stat/session_stat", "select count(*) from session_stat"), 0);
}

TEST_F(Conveyor_E2E_Test, AFileRewrittenInPlaceIsNeverServedUnderItsOldGcidAndItsNewGcidServesItOnceRescanned) {
  ASSERT_EQ(publish_directory(tree_ + "/media"), 0);
  const std::string path = tree_ + "/media/big.wmv";
  const std::string original = media_dir_ + "/big.wmv";  // the bytes the old gcid stands for
  const Published old_row = wait_published(path);
  const std::uint64_t size = old_row.size;
  std::unique_ptr<Peer> fetcher;
  ASSERT_TRUE(kxtest::wait_for([&] { return (fetcher = bound_peer(old_row)) != nullptr; }, seconds(90)));
  // Bound before the change; later it asks only for what was read before it.
  std::unique_ptr<Peer> keeper = bound_peer(old_row);
  ASSERT_TRUE(keeper);
  auto fetch = [&](Peer& peer, std::uint64_t position, std::uint64_t length) {
    peer.send(request_command(position, length));
    return peer.read_response();
  };
  // The first half, read into conveyor's cache before the change.
  for (std::uint64_t at = 0; at < size / 2; at += 256 * 1024) {
    auto answer = fetch(*fetcher, at, std::min<std::uint64_t>(256 * 1024, size / 2 - at));
    ASSERT_TRUE(answer && answer->result == 0);
    ASSERT_TRUE(matches_file(original, at, answer->data)) << at;
  }

  // The second half rewritten in place, a piece at a time, front to back: the same size,
  // headers and index (so that tessera publishes it again), other packet bytes. All the while
  // the peer asks for what was rewritten last, which no one has read yet, and every answer that
  // carries data carries the original bytes. The last blocks are never asked for until the
  // end, so that a read after the rewrite is certain.
  constexpr std::uint64_t cache_block = 128 * 1024;
  const std::uint64_t rewrite_from = (size / 2 + cache_block - 1) / cache_block * cache_block;
  const std::uint64_t never_asked = (size - 2 * cache_block) / cache_block * cache_block;
  ASSERT_LT(rewrite_from, never_asked);
  std::atomic<std::uint64_t> front{rewrite_from};  // rewritten up to here
  std::atomic<bool> rewritten{false};
  std::jthread writer([&] {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    std::vector<char> piece(32 * 1024);
    for (std::uint64_t at = rewrite_from; fd >= 0 && at < never_asked; at += piece.size()) {
      if (::pread(fd, piece.data(), piece.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(piece.size())) break;
      for (char& c : piece) c = static_cast<char>(c ^ 0x5A);
      if (::pwrite(fd, piece.data(), piece.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(piece.size())) break;
      front = at + piece.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd >= 0) ::close(fd);
    rewritten = true;
  });
  int closed = 0;
  auto kept_alive = std::chrono::steady_clock::now();
  for (std::uint64_t next = rewrite_from; next < never_asked;) {
    if (std::chrono::steady_clock::now() - kept_alive > seconds(2)) {
      keeper->send(bodiless_command(keep_alive));
      kept_alive = std::chrono::steady_clock::now();
    }
    const bool done = rewritten;
    const std::uint64_t written = front;
    if (written <= next) {
      if (done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const std::uint64_t position = next;
    const std::uint64_t length = std::min<std::uint64_t>(written - next, 64 * 1024);
    next += length;
    if (!fetcher) {
      std::uint8_t result = 0;
      fetcher = bound_peer(old_row, &result);
      if (!fetcher) {
        EXPECT_EQ(result, 102);  // refused: conveyor found the file changed
        continue;
      }
    }
    auto answer = fetch(*fetcher, position, length);
    if (!answer) {
      ++closed;  // a read found the file changed: the session ends without an answer
      fetcher.reset();
      continue;
    }
    ASSERT_EQ(answer->result, 0);
    ASSERT_EQ(answer->data.size(), length);
    ASSERT_TRUE(matches_file(original, position, answer->data)) << "range " << position << " + " << length;
  }
  writer.join();
  ASSERT_EQ(front, never_asked) << "the rewrite stopped short";
  // A piece never read: a bound session ends without an answer, a new one is refused.
  if (fetcher) {
    EXPECT_FALSE(fetch(*fetcher, never_asked, 1000)) << "served after the rewrite";
    ++closed;
  }
  EXPECT_GE(closed, 1);
  std::uint8_t refusal = 0;
  EXPECT_EQ(bound_peer(old_row, &refusal), nullptr);
  EXPECT_EQ(refusal, 102);
  // What was read before the change is that content, and still served to a session bound before.
  auto kept = fetch(*keeper, 1000, 100000);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(matches_file(original, 1000, kept->data));

  // tessera's next scan publishes the file with its new ids; once conveyor has reloaded the
  // publish database, the new gcid serves the new bytes and the old one stays refused.
  ASSERT_EQ(publish_directory(tree_ + "/media"), 0);
  Published new_row;
  ASSERT_TRUE(kxtest::wait_for([&] {
    auto rows = published_movies(tree_ + "/dat/published");
    auto it = rows.find(path);
    if (it == rows.end() || it->second.gcid == old_row.gcid) return false;
    new_row = it->second;
    return true;
  }, seconds(120))) << "not published anew";
  EXPECT_EQ(new_row.size, size);
  std::unique_ptr<Peer> peer;
  ASSERT_TRUE(kxtest::wait_for([&] { return (peer = bound_peer(new_row)) != nullptr; }, seconds(150)));
  auto whole = fetch(*peer, 0, size);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->data.size(), size);
  EXPECT_TRUE(matches_file(path, 0, whole->data));
  EXPECT_FALSE(matches_file(original, 0, whole->data));
  EXPECT_EQ(bound_peer(old_row, &refusal), nullptr);
  EXPECT_EQ(refusal, 102);
}

}  // namespace
