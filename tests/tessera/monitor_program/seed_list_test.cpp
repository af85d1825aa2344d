// What the running service reports over the monitor port: the seed list, the scan progress,
// directory readability and server information; and a bad frame's effect on the connections.
#include "published_service.h"

#include "platform/service/service_manager.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;
using namespace monitor_program;

namespace {

// The play URL of a published file: the path with its leading '/' dropped and every ':' made '_'.
std::string play_url(const std::string& host, std::uint16_t port, const std::string& path) {
  // Slashes stay, unlike in record names: "/t/media/season 1:2/episode-1.rm" becomes
  // "t/media/season 1_2/episode-1.rm". The path must not be empty.
  std::string name = path.substr(1);
  std::replace(name.begin(), name.end(), ':', '_');
  return "quma://" + host + ":" + std::to_string(port) + "/" + cid_of(path) + "/" +
         std::to_string(fs::file_size(path)) + "/" + name;
}

// One progress answer, its fields in the order they are read. The name list stays packed so that a
// test can compare its raw bytes.
struct Progress {
  std::int16_t stat = -1;
  std::uint32_t filenum = 0, fileindex = 0;
  std::string packed_names;
  std::uint32_t total_block = 0, cur_block = 0, total_files = 0, released_files = 0;

  // The names of the packed list: u32 count, then per name a u32 byte count and the bytes.
  std::vector<std::string> names() const {
    const Bytes bytes(packed_names.begin(), packed_names.end());
    monitortest::Wire_Reader r(bytes);
    std::vector<std::string> out(r.u32());
    for (std::string& name : out) name = r.str();
    EXPECT_TRUE(r.at_end());
    return out;
  }
};

}  // namespace

class Published_Service_Reports : public Published_Service {
 protected:
  // Asking has an effect: names and the done state are handed out once, so a caller that needs
  // them must keep each answer.
  Progress progress() {
    const Bytes answer = ask(125);
    monitortest::Wire_Reader r(answer);
    Progress p;
    p.stat = r.i16();
    p.filenum = r.u32();
    p.fileindex = r.u32();
    p.packed_names = r.str();
    p.total_block = r.u32();
    p.cur_block = r.u32();
    p.total_files = r.u32();
    p.released_files = r.u32();
    EXPECT_TRUE(r.at_end());
    return p;
  }
};

TEST_F(Published_Service_Reports, SeedListGivesEachFileItsSizeBitRateStateAndPlayUrl) {
  const auto seeds = seed_list_by_path();
  ASSERT_EQ(seeds.size(), samples().size());
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.rel);
    const std::string path = media(sample.rel);
    ASSERT_EQ(seeds.count(path), 1u);
    const Seed_Item& seed = seeds.at(path);
    const std::uint64_t size = fs::file_size(path);
    auto record = index_record(path);
    EXPECT_EQ(seed.size, size);
    EXPECT_EQ(record["vod_length"], std::to_string(sample.seconds));
    // Whole bits per second, rounded down: 337500 bytes over 9 seconds give 300000.
    EXPECT_EQ(seed.bit_rate, size * 8 / sample.seconds);
    EXPECT_EQ(seed.status, 1u);
    const std::string url = play_url("127.0.0.1", upload_port_, path);
    EXPECT_EQ(seed.url, url);
    EXPECT_EQ(record["quma_url"], url);
    // The defaults set up for the service do not appear here; a file without adverts of its own
    // lists four empty texts.
    for (const std::string& advert : seed.adverts) EXPECT_EQ(advert, "");
  }

  const std::string season = media("season 1:2");
  // With the directory flag the path works as a prefix, which is why "clip-" finds three files;
  // without it the path must match a file exactly. An empty path finds nothing, though every path
  // begins with it.
  struct Case {
    const char* name;
    bool is_dir;
    std::string path;
    std::vector<std::string> expected;
  } cases[] = {
      {"a directory", true, season, {media("season 1:2/episode-1.rm"), media("season 1:2/episode-2.wmv")}},
      {"a plain prefix", true, media("clip-"), {media("clip-a.wmv"), media("clip-b.wmv"), media("clip-c.rm")}},
      {"one file", false, media("clip-c.rm"), {media("clip-c.rm")}},
      {"a directory named without the flag", false, season, {}},
      {"an empty path", true, "", {}},
      {"an unknown directory", true, tree_ + "/elsewhere", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (const Seed_Item& seed : seed_list(false, c.is_dir, c.path)) {
      paths.push_back(seed.path);
      if (seeds.count(seed.path) != 0) {
        EXPECT_EQ(seed.url, seeds.at(seed.path).url);
      }
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, c.expected);
  }
}

TEST_F(Published_Service_Reports, ScanProgressReportsWorkFromTheRequestToItsEnd) {
  // Progress asked for until the service reports idle: the end of the work is reported as done
  // (3) once, then idle with everything reset; each scanned file's name comes exactly once.
  std::vector<Progress> reports;
  // Takes the names by value because it sorts them. Both sides are sorted, as the scan order is
  // not part of the check.
  auto follow_to_idle = [&](std::vector<std::string> expected_names) {
    reports.clear();
    ASSERT_TRUE(eventually([&] {
      // Every answer is kept, since the names may be spread over them and the last two are checked
      // by position.
      reports.push_back(progress());
      return reports.back().stat == 0;
    }));
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[reports.size() - 2].stat, 3);
    std::vector<std::string> seen;
    for (const Progress& p : reports) {
      EXPECT_TRUE(p.stat >= 0 && p.stat <= 3) << p.stat;
      for (const std::string& name : p.names()) seen.push_back(name);
    }
    std::sort(seen.begin(), seen.end());
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(seen, expected_names);
    const Progress& idle = reports.back();
    // Four zero bytes are a packed list with a count of 0.
    EXPECT_EQ(idle.packed_names, std::string(4, '\0'));
    for (std::uint32_t reset : {idle.filenum, idle.fileindex, idle.total_block, idle.cur_block}) {
      EXPECT_EQ(reset, 0xFFFFFFFFu);
    }
  };

  // The published directory's first scan.
  std::vector<std::string> sample_paths;
  for (const Sample& sample : samples()) sample_paths.push_back(media(sample.rel));
  // SetUp never asks for progress, so the names of its scan are still waiting to be fetched.
  follow_to_idle(sample_paths);

  // A new file and a scan: work is reported from the answer to the scan request on.
  const std::string added = media("extra-1.wmv");
  fs::copy_file(spare_ + "/extra-1.wmv", added);
  ASSERT_EQ(ask_result(123, concat({le(1, 4), counted(media_)})), 0);
  // Only the new file may be named; the five already published are not reported again.
  follow_to_idle({added});
  EXPECT_NE(reports.front().stat, 0);
  // These totals are not reset at idle and reach 6, the five samples and the added file.
  EXPECT_TRUE(eventually([&] {
    Progress p = progress();
    return p.total_files == 6 && p.released_files == 6;
  }));
}

TEST_F(Published_Service_Reports, DirectoryReadabilityWritesTheIndexInsideTheRecordFolderOnly) {
  fs::create_directories(tree_ + "/empty");
  fs::create_directories(dir_ + "/x");  // "../../x/" from the program's folder
  fs::create_directories(dir_ + "/y");
  const std::string sysfile = tree_ + "/sysfile/";
  struct Case {
    const char* name;
    std::string dir;
    int readable;
    std::string record;  // its file name in the record folder
  } cases[] = {
      {"the published directory", media_, 1, tree_ + "/media.idx"},
      {"with a trailing slash", media_ + "/", 1, tree_ + "/media.idx"},
      {"an empty directory", tree_ + "/empty", 1, tree_ + "/empty.idx"},
      {"a missing directory", media("gone"), 0, media("gone") + ".idx"},
      {"a relative path out of the tree", "../../x/", 1, "../../x.idx"},
      {"an absolute path climbing out of the record folder", sysfile + "../../y/", 1, sysfile + "../../y.idx"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected name has no trailing slash and turns the other slashes into '_', so "../../x/"
    // gives ".._.._x.idx". With no slash left, the dots cannot lead out of the folder.
    std::replace(c.record.begin(), c.record.end(), '/', '_');
    const Bytes answer = ask(127, counted(c.dir));
    monitortest::Wire_Reader r(answer);
    EXPECT_EQ(r.str(), c.dir);
    EXPECT_EQ(r.i16(), c.readable);
    EXPECT_TRUE(r.at_end());
    // A missing directory gets a record as well, with mid=0.
    std::ifstream in(sysfile + c.record);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "## DO NOT MODIFY THIS FILE!!\nmid=" + std::to_string(c.readable) + "\n");
  }
  // No record anywhere but in the record folder.
  std::error_code ec;
  // The error code form does not throw; an error ends the walk and is caught by the check after
  // the loop, so a partial walk cannot pass.
  for (fs::recursive_directory_iterator at(dir_, ec), end; !ec && at != end; at.increment(ec)) {
    if (at->path().extension() == ".idx") {
      EXPECT_EQ(at->path().parent_path().string() + "/", sysfile) << at->path();
    }
  }
  EXPECT_FALSE(ec) << ec.message();
}

TEST_F(Published_Service_Reports, ServerInformationNamesTheHostAndPortsOfPlayUrlsAndAdvertQueries) {
  struct Case {
    const char* name;
    std::string host_setting;  // seedhost.qumaurl.host; empty: the upload address stands
    bool query_port_taken;
    std::string host;
    std::uint32_t advert_port_status;
  } cases[] = {
      {"upload address, advert listener open", "", false, "127.0.0.1", 0},
      {"configured host, advert port taken", "vod.example.test", true, "vod.example.test", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int blocker = -1;
    // The first case uses the service as SetUp started it; the second needs a new start to read
    // the changed settings.
    if (c.query_port_taken || !c.host_setting.empty()) {
      // A restart under other settings: the catalogue comes back from its file and records.
      stop_service();
      if (c.query_port_taken) {
        // The port is taken between stop and start: earlier the bind would meet the service's own
        // listener, later the service would have it already. SOCK_CLOEXEC keeps the socket out of
        // programs executed from here.
        blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(static_cast<std::uint16_t>(upload_port_ + 1));
        ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        ASSERT_EQ(::listen(blocker, 1), 0);
      }
      // Appended, so the ports and other settings from SetUp still hold.
      std::ofstream(tree_ + "/conf/seedhost.conf", std::ios::app) << "seedhost.qumaurl.host=" << c.host_setting << "\n";
      ASSERT_NO_FATAL_FAILURE(start_service());
    }
    const Bytes answer = ask(141);
    monitortest::Wire_Reader r(answer);
    EXPECT_EQ(r.str(), c.host);
    EXPECT_EQ(r.u32(), upload_port_);
    EXPECT_EQ(r.u32(), 1u);
    // The advert port is reported even when it could not be opened; the status after it tells the
    // difference.
    EXPECT_EQ(r.u32(), upload_port_ + 1u);
    EXPECT_EQ(r.u32(), c.advert_port_status);
    EXPECT_TRUE(r.at_end());
    // The records the console reads name the same play URL.
    for (const Seed_Item& seed : seed_list(true)) {
      EXPECT_EQ(seed.url, play_url(c.host, upload_port_, seed.path));
      EXPECT_EQ(index_record(seed.path)["quma_url"], seed.url);
    }
    if (blocker >= 0) ::close(blocker);
  }
}

TEST_F(Published_Service_Reports, BadFrameClosesOnlyItsOwnConnection) {
  // Both connections are open before the bad frame is sent, so the second one must live through
  // the first one's closing.
  monitortest::Wire_Client bad(monitor_port_), other(monitor_port_);
  ASSERT_TRUE(bad.connected());
  ASSERT_TRUE(other.connected());
  // With the four length bytes the frame would be 4194305 bytes, one more than 4 MiB. No body
  // follows, so the length alone has to bring the closing.
  bad.send(le(4194301, 4));  // a length above the 4 MiB frame limit
  EXPECT_TRUE(bad.closed_by_server());
  other.send(monitortest::frame(141));
  // Read by hand, as ask would open a new connection and prove nothing about this one.
  auto answer = other.read_frame();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, 142);
}
