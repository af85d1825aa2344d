// Every monitor request over a real connection, its answer read field by field from the wire
// and its effect on the services it drives.
#include "common/c2s/scan_dir.h"
#include "tessera/listeners/monitor_request_handler.h"
#include "tests/support/captured_log.h"
#include "tests/tessera/monitor/monitor_fixture.h"

#include <arpa/inet.h>

#include <filesystem>

using namespace monitortest;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;

namespace {

// 40 hex digits, which the expected play URLs below contain unchanged, upper case included.
const std::string cid_a = "00112233445566778899AABBCCDDEEFF00112233";
const std::string cid_b = "FFEEDDCCBBAA99887766554433221100FFEEDDCC";

// The item list as requests 133 and 135 carry it: a 32-bit count, then for each item one directory
// byte and the counted path. An empty list is just the four count bytes.
Bytes path_items(const std::vector<PathItem>& items) {
  Bytes b = le(items.size(), 4);
  for (const PathItem& i : items) b = concat({b, Bytes{i.is_dir}, counted(i.path)});
  return b;
}

// An answer that carries only its result: the type and the i16 0.
void expect_result_only(const Frame& answer, std::uint16_t type) {
  EXPECT_EQ(answer.type, type);
  // Comparing the whole payload also fails an answer with bytes after the result.
  EXPECT_EQ(answer.payload, le(0, 2));
}

std::uint32_t ip(const char* dotted) {
  // Zeroed first, because inet_pton leaves the address untouched when the text is not a valid one.
  in_addr a{};
  ::inet_pton(AF_INET, dotted, &a);
  return a.s_addr;  // network byte order, as the request carries it
}

bool same_items(const std::vector<PathItem>& a, const std::vector<PathItem>& b) {
  // The sizes must agree before the loop, which indexes b by a's length.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_dir != b[i].is_dir || a[i].path != b[i].path) return false;
  }
  return true;
}

}  // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class Monitor_Handlers : public Monitor_Fixture {};

TEST_F(Monitor_Handlers, ScanDirHandsTheDirectoriesToTheUpdater) {
  start();
  // Only the value 1 means at once: 2 reaches the updater as false, just like 0. The directory
  // string is handed over whole, semicolons included, and an empty one is still passed on.
  struct Case {
    std::uint32_t at_once;
    std::string dirs;
    bool at_once_flag;
  } cases[] = {{1, "/m/a;/m/b", true}, {2, "/m", false}, {0, "", false}};
  for (const Case& c : cases) {
    expect_result_only(ask(frame(123, concat({le(c.at_once, 4), counted(c.dirs)}))), 124);
    // The services are used on the loop's thread, so the test reads them there too. The task runs
    // after the handler has returned, so its effects are complete even if the answer went out
    // earlier. The pair holds copies, which the test thread may then use freely.
    auto seen = on_loop([this] { return std::make_pair(updater.scans.back(), scan_stat.states_set.back()); });
    EXPECT_EQ(seen.first.first, c.dirs);
    EXPECT_EQ(seen.first.second, c.at_once_flag) << c.at_once;
    // The scan state becomes 1 for every case, even with no directories or without the at-once
    // flag.
    EXPECT_EQ(seen.second, 1u);
  }
}

TEST_F(Monitor_Handlers, ScanProgressReportsTheStatisticsAndHandsOverNamesOnce) {
  // Filled in before start(), while no loop thread exists that could read the statistics at the
  // same time. The numbers all differ, so two fields swapped in the answer would show.
  scan_stat.stat = 2;
  scan_stat.filenum = 7;
  scan_stat.fileindex = 3;
  scan_stat.filepath = "/m/x.rmvb";
  scan_stat.total_block = 40;
  scan_stat.cur_block = 12;
  scan_stat.total_filenum = 9;
  scan_stat.released = 4;
  scan_stat.names = {"a", "bc"};
  start();
  struct Expected {
    // The names travel as a list packed inside one counted string. For "a" and "bc" that is the
    // count 2, then length 1 and 'a', then length 2 and 'b' 'c': 4 + 5 + 6 = 15 bytes. The first
    // answer takes the names away, so the second round holds only a count of 0.
    Bytes names;
  } rounds[] = {
      {{2, 0, 0, 0, 1, 0, 0, 0, 'a', 2, 0, 0, 0, 'b', 'c'}},
      {{0, 0, 0, 0}},
  };
  for (const Expected& e : rounds) {
    Frame answer = ask(frame(125));
    EXPECT_EQ(answer.type, 126);
    Wire_Reader r(answer.payload);
    EXPECT_EQ(r.i16(), 2);
    EXPECT_EQ(r.u32(), 7u);
    EXPECT_EQ(r.u32(), 3u);
    std::string names = r.str();
    EXPECT_EQ(Bytes(names.begin(), names.end()), e.names);
    EXPECT_EQ(r.u32(), 40u);
    EXPECT_EQ(r.u32(), 12u);
    EXPECT_EQ(r.u32(), 9u);
    EXPECT_EQ(r.u32(), 4u);
    // Nothing follows the released count, so the filepath set above is not part of the answer.
    EXPECT_TRUE(r.at_end());
  }
}

// On an idle service a scan request makes the very next progress answer say "scanning"; the
// idle statistics' -1 fields go out as 0xFFFFFFFF.
TEST_F(Monitor_Handlers, ProgressRightAfterAScanRequestReportsScanning) {
  start();
  Wire_Client client(port);
  // Both requests go out in one send, so the progress request is already on its way before the
  // scan's answer is read. The answers must come back in request order: the first frame read
  // belongs to the scan, the second to the progress request.
  client.send(concat({frame(123, concat({le(1, 4), counted("/m")})), frame(125)}));
  ASSERT_TRUE(client.read_frame());
  std::optional<Frame> answer = client.read_frame();
  ASSERT_TRUE(answer);
  Wire_Reader r(answer->payload);
  EXPECT_EQ(r.i16(), 1);
  EXPECT_EQ(r.u32(), 0xFFFFFFFFu);
  EXPECT_EQ(r.u32(), 0xFFFFFFFFu);
}

TEST_F(Monitor_Handlers, DirIsReadableAnswersAndWritesOnlyADirectorysIndex) {
  write("media/a.rmvb", "x");
  std::filesystem::create_directories(root_ / "empty");
  start();
  const std::string media = path("media");
  struct Case {
    std::string dir;
    bool index_writable;
    std::int16_t readable;
    // The path under which the index must be recorded; empty means that no index may be written.
    // It ends in exactly one slash whether or not the request had one. A missing directory still
    // gets an index, with readable 0. The name with a zero byte inside must be judged and echoed
    // whole: cut at that byte it would be the readable media directory.
    std::string index_path;
  } cases[] = {
      {media, true, 1, media + "/"},
      {media + "/", true, 1, media + "/"},
      {path("empty"), true, 1, path("empty") + "/"},
      {path("missing"), true, 0, path("missing") + "/"},
      {path("media/a.rmvb"), true, 0, ""},  // a file's own seed index record has that name
      {media + std::string(1, '\0') + "x", true, 0, media + std::string(1, '\0') + "x/"},
      {media, false, 1, media + "/"},
  };
  kxtest::Captured_Log log("MonitorClientSession");
  for (const Case& c : cases) {
    // Sets up the case and takes the count in one task, so the comparison after the answer sees
    // just what this request added.
    const std::size_t written_before = on_loop([&] {
      catalogue.dir_index_writable = c.index_writable;
      return catalogue.dir_indexes.size();
    });
    Frame answer = ask(frame(127, counted(c.dir)));
    EXPECT_EQ(answer.type, 128);
    Wire_Reader r(answer.payload);
    EXPECT_EQ(r.str(), c.dir);
    EXPECT_EQ(r.i16(), c.readable) << c.dir;
    EXPECT_TRUE(r.at_end());
    const auto indexes = on_loop([this] { return catalogue.dir_indexes; });
    if (c.index_path.empty()) {
      EXPECT_EQ(indexes.size(), written_before) << c.dir << ": nothing written";
      continue;
    }
    ASSERT_EQ(indexes.size(), written_before + 1) << c.dir;
    EXPECT_EQ(indexes.back(), std::make_pair(c.index_path, int{c.readable})) << c.dir;
  }
  // Comes from the last case, the only one whose index cannot be written. The client is still told
  // 1 there: the failed write is logged and does not change the answer.
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "create dir:" + media + "/ index file error"));
}

// The updater's cycle may end before the handler returns (an empty directory takes a
// moment): the scan state it leaves, idle, must stand.
TEST_F(Monitor_Handlers, WorkThatEndsAtOnceLeavesTheScanIdle) {
  start();
  on_loop([this] {
    // Stands for a cycle that finishes inside the call to the updater. A handler that set the
    // state to 1 only after that call would overwrite this 0, and the service would look busy with
    // no work left to end it.
    updater.on_work = [this] { scan_stat.set_scan_stat(0); };
    return 0;
  });
  const struct {
    const char* what;
    Bytes request;
    std::uint16_t answer;
  } cases[] = {
      {"scan", frame(123, concat({le(1, 4), counted("/m")})), 124},
      {"add files", frame(129, concat({le(0, 4), le(1, 4), counted("/m/a.rmvb")})), 130},
      {"refresh", frame(135, concat({Bytes{4}, path_items({{1, "/m/"}})})), 136},
  };
  for (const auto& c : cases) {
    on_loop([this] { return scan_stat.stat = 0; });
    expect_result_only(ask(c.request), c.answer);
    EXPECT_EQ(on_loop([this] { return scan_stat.stat; }), 0u) << c.what;
  }
}

TEST_F(Monitor_Handlers, AddPubfileQueuesPathsToPublishOrRemove) {
  start();
  const std::vector<std::string> paths = {"/m/a.rmvb", "/m/b c.wmv"};
  Bytes list = le(paths.size(), 4);
  for (const auto& p : paths) list = concat({list, counted(p)});
  // The expected counts are running totals, as the updater's lists are not cleared between cases.
  // Operation 0 adds, 1 deletes, and 7 does neither, so both totals stay at 1.
  struct Case {
    std::uint32_t op;
    std::size_t added, deleted;
  } cases[] = {{0, 1, 0}, {1, 1, 1}, {7, 1, 1}};
  for (const Case& c : cases) {
    // Back to idle first, so that the 1 checked below comes from this request and not from the one
    // before.
    on_loop([this] { return scan_stat.stat = 0; });
    expect_result_only(ask(frame(129, concat({le(c.op, 4), list}))), 130);
    on_loop([&] {
      EXPECT_EQ(updater.added.size(), c.added) << c.op;
      EXPECT_EQ(updater.deleted.size(), c.deleted) << c.op;
      // A failed EXPECT does not stop the task, and back() on an empty list is undefined.
      if (!updater.added.empty()) {
        EXPECT_EQ(updater.added.back(), paths);
      }
      if (!updater.deleted.empty()) {
        EXPECT_EQ(updater.deleted.back(), paths);
      }
      // Holds for the unknown operation 7 too, which is also answered with result 0.
      EXPECT_EQ(scan_stat.stat, 1u) << c.op;
    });
  }
}

TEST_F(Monitor_Handlers, SeedInfoListsFilesWithBitRatesAndPlayUrls) {
  // The fifth argument is the record's mid. The record with -2 appears in no answer, not even the
  // one for all files; 1 is reported as status 1, while -1 and 0 are reported as 0.
  catalogue.records = {
      seed("/movies/a.rmvb", 600000000, cid_a, 3600, 1, "buf", "pause", "run", "text"),
      seed("/movies2/b c.wmv", 1000, cid_b, 0, -1),
      seed("/movies/sub/big.rm", 4294967297ULL, cid_a, 1, 1, "", "", "", "t"),
      seed("/gone.rmvb", 5, cid_b, 1, -2),
      seed("D:\\a b\\c.rmvb", 10, cid_b, 2, 0),
  };
  start();
  struct Item {
    std::string path;
    std::uint64_t size;
    std::uint32_t bitrate, status;
    std::string url, buf, pause, running, text;
  };
  // This test configures no URL host, so the URLs carry the upload address and port from the
  // fixture's monitor settings.
  const std::string host = "quma://10.1.2.3:8090/";
  // Bit rate is size × 8 / duration, rounded down: 600000000 × 8 / 3600 = 1333333.
  const Item a{"/movies/a.rmvb", 600000000, 1333333, 1, host + cid_a + "/600000000/movies/a.rmvb", "buf", "pause", "run", "text"};
  // A duration of 0 gives bit rate 0 instead of a division by zero. The space in the path goes
  // into the URL unescaped.
  const Item b{"/movies2/b c.wmv", 1000, 0, 0, host + cid_b + "/1000/movies2/b c.wmv", "", "", "", ""};
  // 4294967297 × 8 / 1 keeps its low 32 bits.
  const Item big{"/movies/sub/big.rm", 4294967297ULL, 8, 1, host + cid_a + "/4294967297/movies/sub/big.rm", "", "", "", "t"};
  // In the URL the drive colon becomes an underscore and backslashes become slashes, while the
  // path field keeps its original form. The bit rate is 10 × 8 / 2 = 40.
  const Item windows{"D:\\a b\\c.rmvb", 10, 40, 0, host + cid_b + "/10/D_/a b/c.rmvb", "", "", "", ""};
  struct Case {
    const char* what;
    // A first byte of 1 asks for all files and ends the request. After a 0 come the directory flag
    // and a counted path. With the flag the path is a plain text prefix, so "/movies" also finds
    // "/movies2/b c.wmv"; without it the whole path must match. An empty path finds nothing,
    // although it is a prefix of everything.
    Bytes request;
    std::vector<Item> items;
  } cases[] = {
      {"all", {1}, {a, b, big, windows}},
      {"directory prefix", concat({Bytes{0, 1}, counted("/movies")}), {a, b, big}},
      {"any non-zero directory flag", concat({Bytes{0, 2}, counted("/movies/sub")}), {big}},
      {"one path", concat({Bytes{0, 0}, counted("/movies/a.rmvb")}), {a}},
      {"a directory without the flag", concat({Bytes{0, 0}, counted("/movies")}), {}},
      {"empty path", concat({Bytes{0, 1}, counted("")}), {}},
  };
  for (const Case& c : cases) {
    Frame answer = ask(frame(131, c.request));
    EXPECT_EQ(answer.type, 132);
    Wire_Reader r(answer.payload);
    EXPECT_EQ(r.i16(), 0);
    // Stops the test on a wrong count, since the loop below would otherwise read items that are
    // not in the answer.
    ASSERT_EQ(r.u32(), c.items.size()) << c.what;
    for (const Item& i : c.items) {
      EXPECT_EQ(r.str(), i.path) << c.what;
      EXPECT_EQ(r.u64(), i.size) << i.path;
      EXPECT_EQ(r.u32(), i.bitrate) << i.path;
      EXPECT_EQ(r.u32(), i.status) << i.path;
      EXPECT_EQ(r.str(), i.url) << i.path;
      EXPECT_EQ(r.str(), i.buf) << i.path;
      EXPECT_EQ(r.str(), i.pause) << i.path;
      EXPECT_EQ(r.str(), i.running) << i.path;
      EXPECT_EQ(r.str(), i.text) << i.path;
    }
    EXPECT_TRUE(r.at_end()) << c.what;
  }
}

TEST_F(Monitor_Handlers, SeedInfoNamesTheConfiguredHost) {
  catalogue.records = {seed("/movies/a.rmvb", 7, cid_a, 0, 1)};
  // Replaces only the host in the URL; the port is still 8090 from the monitor settings.
  start("seedhost.qumaurl.host=vod.example.net\n");
  Frame answer = ask(frame(131, {1}));
  Wire_Reader r(answer.payload);
  r.i16();
  r.u32();
  r.str();
  r.u64();
  r.u32();
  r.u32();
  EXPECT_EQ(r.str(), "quma://vod.example.net:8090/" + cid_a + "/7/movies/a.rmvb");
}

TEST_F(Monitor_Handlers, AdvertConfigurationIsPostedAsAWholeCopyAndAnsweredAtOnce) {
  start();
  const std::vector<PathItem> items = {{1, "/movies"}, {0, "/other/a.rmvb"}};
  const Bytes texts = concat({counted("buffer ad"), counted("pause ad"), counted("running ad"), counted("text ad")});
  struct Case {
    std::uint8_t is_default;
    // The item list is present only when the default byte is 0. With 1 the four texts follow that
    // byte directly, and the posted copy has no items.
    Bytes payload;
    std::vector<PathItem> items;
  } cases[] = {
      {0, concat({Bytes{0}, path_items(items), texts}), items},
      {1, concat({Bytes{1}, texts}), {}},
  };
  for (const Case& c : cases) {
    expect_result_only(ask(frame(133, c.payload)), 134);
    on_loop([&] {
      const ConfigAdvCmd& copy = *result_channel.posted.back();
      EXPECT_EQ(copy.m_is_default, c.is_default);
      EXPECT_TRUE(same_items(copy.m_items, c.items));
      EXPECT_EQ(copy.m_buf_adv, "buffer ad");
      EXPECT_EQ(copy.m_pause_adv, "pause ad");
      EXPECT_EQ(copy.m_running_adv, "running ad");
      EXPECT_EQ(copy.m_text_adv, "text ad");
    });
  }
  // A copy that cannot reach the service thread is not answered as done.
  on_loop([this] { return result_channel.accepts = false; });
  // The refusal shows as a closed connection, so ask(), which expects a frame, cannot be used
  // here.
  Wire_Client client(port);
  client.send(frame(133, cases[1].payload));
  EXPECT_TRUE(client.closed_by_server());
}

TEST_F(Monitor_Handlers, FileOperationsChangeTheCatalogueAndSaveItOnlyWhenSomethingChanged) {
  start();
  // The cases build on each other: the catalogue one case leaves is where the next begins, so
  // their order matters. For example, "/m/a" is cancelled in the third case and stays at -1 to the
  // end.
  struct Case {
    const char* what;
    std::uint8_t op;
    std::vector<PathItem> items;
    bool publisher_accepts;
    std::vector<std::pair<std::string, int>> catalogue_after;  // path and mid
    // One save per request that changed something, however many items it had: publishing "/m/b"
    // together with an unknown path saves once, and unknown paths alone save nothing.
    int saves;
    // Every state set during the request, in order. When the publisher refuses, the 1 set
    // beforehand is taken back with a 0, so the service does not stay in the scanning state.
    std::vector<std::uint32_t> states;
  } cases[] = {
      {"publish new files", 0, {{1, "/new"}}, true, {{"/m/a", 1}, {"/m/b", -1}, {"/n/c", 1}}, 0, {1}},
      {"publisher refuses", 0, {{0, "/new/x.rmvb"}}, false, {{"/m/a", 1}, {"/m/b", -1}, {"/n/c", 1}}, 0, {1, 0}},
      {"cancel a directory", 1, {{1, "/m/"}}, true, {{"/m/a", -1}, {"/m/b", -1}, {"/n/c", 1}}, 1, {}},
      {"publish one file", 2, {{0, "/m/b"}, {0, "/unknown"}}, true, {{"/m/a", -1}, {"/m/b", 1}, {"/n/c", 1}}, 1, {}},
      {"delete one file", 3, {{0, "/n/c"}}, true, {{"/m/a", -1}, {"/m/b", 1}}, 1, {}},
      {"unknown paths", 1, {{0, "/x"}, {1, "/y/"}}, true, {{"/m/a", -1}, {"/m/b", 1}}, 0, {}},
      {"refresh", 4, {{1, "/m/"}}, true, {{"/m/a", -1}, {"/m/b", 1}}, 0, {1}},
      {"unknown operation", 9, {{1, "/m/"}}, true, {{"/m/a", -1}, {"/m/b", 1}}, 0, {}},
  };
  on_loop([this] {
    catalogue.records = {seed("/m/a", 1, cid_a, 0, 1), seed("/m/b", 2, cid_a, 0, -1), seed("/n/c", 3, cid_a, 0, 1)};
  });
  for (const Case& c : cases) {
    // Clears the recordings so the counts below belong to this case alone; the catalogue's records
    // are left as they are.
    on_loop([&] {
      publisher.accepts = c.publisher_accepts;
      publisher.requests.clear();
      updater.refreshed.clear();
      scan_stat.states_set.clear();
      scan_stat.stat = 0;
      catalogue.saves = 0;
      scan_stat.filenum_stats.clear();
    });
    Bytes payload = concat({Bytes{c.op}, path_items(c.items)});
    expect_result_only(ask(frame(135, payload)), 136);
    on_loop([&] {
      std::vector<std::pair<std::string, int>> after;
      for (const auto& r : catalogue.records) after.emplace_back(r.path, r.mid);
      EXPECT_EQ(after, c.catalogue_after) << c.what;
      EXPECT_EQ(catalogue.saves, c.saves) << c.what;
      EXPECT_EQ(scan_stat.states_set, c.states) << c.what;
      // A save goes together with one update of the file totals, taken from the catalogue after
      // the change. Without a change neither happens.
      if (c.saves > 0) {
        ASSERT_EQ(scan_stat.filenum_stats.size(), 1u) << c.what;
        EXPECT_EQ(scan_stat.filenum_stats[0],
                  std::make_pair(catalogue.count_loaded(), catalogue.count_published())) << c.what;
      } else {
        EXPECT_TRUE(scan_stat.filenum_stats.empty()) << c.what;
      }
      // The refused request counts as well: the publisher was asked, and said no.
      EXPECT_EQ(publisher.requests.size(), c.op == 0 ? 1u : 0u) << c.what;
      if (c.op == 0 && !publisher.requests.empty()) {
        EXPECT_TRUE(same_items(publisher.requests[0], c.items)) << c.what;
      }
      EXPECT_EQ(updater.refreshed.size(), c.op == 4 ? 1u : 0u) << c.what;
      if (c.op == 4 && !updater.refreshed.empty()) {
        EXPECT_TRUE(same_items(updater.refreshed[0].first, c.items));
        EXPECT_EQ(updater.refreshed[0].second, 0);
      }
    });
  }
}

TEST_F(Monitor_Handlers, TrustedDomainsAreReplacedAndTheLaterOfTwoEqualDomainsWins) {
  start();
  Bytes items = le(4, 4);
  for (auto [type, domain] : std::vector<std::pair<std::uint32_t, std::string>>{
           {1, "b.example.com"}, {0, "a.example.com"}, {5, "b.example.com"}, {0, "default"}}) {
    // Each item is a 32-bit type and a counted domain. For "b.example.com" the type 1 comes first
    // and 5 later, so 5 remains; "default" does not end up among the domains.
    items = concat({items, le(type, 4), counted(domain)});
  }
  expect_result_only(ask(frame(137, items)), 138);
  on_loop([this] {
    EXPECT_EQ(app.auth_domains().domains(), (Auth_Domain_List::Domains{{"a.example.com", 0}, {"b.example.com", 5}}));
    EXPECT_EQ(app.auth_domains().default_type(), 0);
  });
}

TEST_F(Monitor_Handlers, IpFilterIsReplacedInItemOrder) {
  start();
  struct Case {
    std::uint32_t default_type;
    std::int32_t default_after;
  } cases[] = {{0, 0}, {0xFFFFFFFF, 1}};
  // A default type of 0xFFFFFFFF is stored as 1. The second case sends the same two ranges again,
  // and finding two rather than four shows that the old filter was replaced.
  for (const Case& c : cases) {
    // After the default type and the count, each range is a 32-bit type followed by its first and
    // last address as four raw bytes each. The second range lies inside the first, yet both must
    // be kept, unmerged and in this order.
    Bytes payload = concat({le(c.default_type, 4), le(2, 4),
                            le(1, 4), Bytes{10, 0, 0, 1}, Bytes{10, 0, 0, 9},
                            le(0, 4), Bytes{10, 0, 0, 5}, Bytes{10, 0, 0, 5}});
    expect_result_only(ask(frame(139, payload)), 140);
    on_loop([&] {
      const auto& ranges = app.ip_filter().ranges();
      EXPECT_EQ(ranges.size(), 2u);
      if (ranges.size() == 2) {
        EXPECT_EQ(ranges[0].begin, ip("10.0.0.1"));
        EXPECT_EQ(ranges[0].end, ip("10.0.0.9"));
        EXPECT_EQ(ranges[0].type, 1);
        EXPECT_EQ(ranges[1].begin, ip("10.0.0.5"));
        EXPECT_EQ(ranges[1].type, 0);
      }
      EXPECT_EQ(app.ip_filter().default_type(), c.default_after);
    });
  }
}

TEST_F(Monitor_Handlers, ServerInfoGivesTheHostPortsAndPortStates) {
  struct Case {
    const char* conf;
    std::uint8_t query_flag;
    std::string host;
    std::uint32_t adv_status;
  } cases[] = {
      {"", 0, "10.1.2.3", 1},
      {"seedhost.qumaurl.host=vod.example.net\n", 1, "vod.example.net", 0},
  };
  for (const Case& c : cases) {
    // Written while no loop thread runs: before the first start(), or after stop() has joined the
    // last one. The answer reports the opposite of the flag: 0 goes out as status 1, and 1 as 0.
    port_flags.query_port_flag = c.query_flag;
    start(c.conf);
    Frame answer = ask(frame(141));
    EXPECT_EQ(answer.type, 142);
    Wire_Reader r(answer.payload);
    EXPECT_EQ(r.str(), c.host);
    EXPECT_EQ(r.u32(), 8090u);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u32(), 8091u);
    EXPECT_EQ(r.u32(), c.adv_status) << c.conf;
    EXPECT_TRUE(r.at_end());
    // Needed before the next start(), which assigns a new thread to loop: assigning over a thread
    // that is still joinable terminates the program.
    stop();
  }
}

// A handler given a message of another type refuses it without answering.
TEST(Monitor_Request_Handler_Dispatch, HandlersRefuseMessagesOfAnotherType) {
  // Counts whatever a handler tries to send and reports success, so a handler that answers by
  // mistake shows up in the count.
  struct Recorder : Monitor_Responder {
    int send_response(const C2SCommand&) override { return ++sent, 0; }
    int sent = 0;
  } out;
  SeedHostApp app;
  Test_Catalogue catalogue;
  Test_Scan_Stat scan_stat;
  Test_Updater updater;
  Test_Publisher publisher;
  Test_Result_Channel channel;
  Listener_Port_Flags flags;
  Monitor_Request_Handler handler({app, catalogue, scan_stat, updater, publisher, channel, flags});
  // An answer type, so it is the wrong message for every request handler.
  ScanDirResp response;
  kxtest::Captured_Log log("MonitorClientSession");
  for (std::uint32_t type = 123; type <= 142; ++type) {
    Monitor_Request_Handler::Handler h = Monitor_Request_Handler::handler_for(type);
    // Requests have the odd types 123 to 141 and answers the even ones, for which there must be no
    // handler.
    EXPECT_EQ(h != nullptr, type % 2 == 1) << type;
    if (h == nullptr) continue;
    // A null message must be refused in the same way as one of the wrong type.
    EXPECT_EQ((handler.*h)(nullptr, out), -1) << type;
    EXPECT_EQ((handler.*h)(&response, out), -1) << type;
  }
  EXPECT_EQ(out.sent, 0);
  // The warning names the request type that was expected; one of the handlers is checked as an
  // example.
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "dynamic cast from C2SCommand to DirIsReadable error!"));
}
