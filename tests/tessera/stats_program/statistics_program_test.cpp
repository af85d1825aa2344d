// The running publish service reports to the servers of the network: the statistics collector
// gets a ping and the published files, the report server the loaded files, the reachability
// checker the upload port and public host; download counting writes its daily file and an
// answered advert query leaves its referring host in the referral database. All servers are
// real ones on 127.0.0.1 that read the bytes as the wire formats lay them out.
#include "program_fixture.h"

#include "platform/service/service_manager.h"
#include "tests/peers/stats/statistics_collector.h"
#include "tests/support/wait_for.h"
#include "tests/tessera/reachability/checker_peer.h"
#include "tests/tessera/report_rc/report_server_peer.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace svc;

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The daily file of download counting, whatever the local date is.
std::string down_times_lines(const fs::path& stat_folder) {
  std::string lines;
  for (const auto& entry : fs::directory_iterator(stat_folder)) {
    if (entry.path().filename().string().rfind("cid_downtimes_", 0) == 0) lines += read(entry.path());
  }
  return lines;
}

// (domain, hex of cid) of every row of the referral database's day tables.
std::vector<std::pair<std::string, std::string>> referral_rows(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    std::vector<std::string> tables;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "select name from sqlite_master where type = 'table' and name like 'stat_%'", -1, &st,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    for (const std::string& table : tables) {
      st = nullptr;
      if (sqlite3_prepare_v2(db, ("select domain, hex(cid) from " + table).c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
          rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                            reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        }
      }
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace

TEST_F(Program_Test, ReportsAndStatisticsReachTheirServersFromTheRunningService) {
  test_peers::Statistics_Collector collector;
  Report_Server_Peer report_server([](std::size_t) { return wire::report_answer(0); });
  Checker_Peer checker;

  // Two loaded files: one published (mid 1), one not (mid -1).
  struct File {
    const char* name;
    char cid, gcid;
    int mid;
  };
  const File files[] = {{"published.rmvb", 'A', 'B', 1}, {"withdrawn.rmvb", 'C', 'D', -1}};
  std::string catalogue;
  for (const File& f : files) {
    const std::string path = tree_ + "/media/" + f.name;
    write(std::string("media/") + f.name, std::string(4096, 'x'));
    std::string record = path + ".idx";
    std::replace(record.begin(), record.end(), '/', '_');
    write("sysfile/" + record, "## DO NOT MODIFY THIS FILE!!\nmid=" + std::to_string(f.mid) + "\n");
    catalogue += "666{|}" + std::string(40, f.cid) + "{|}" + std::string(40, f.gcid) + "{|}" + path +
                 "{|}4096{|}000{|}" + std::to_string(f.mid) + "{|}60\n";
  }
  write("dat/seedfiles.dat", catalogue);

  // The service listens for advert queries on the upload port + 1.
  const unsigned short query_port = kxtest::closed_port();
  const unsigned short upload_port = static_cast<unsigned short>(query_port - 1);
  write("dat/monitor.dat",
        "seedhost.cdn.bind.ip=127.0.0.1\nseedhost.cdn.bind.port=" + std::to_string(upload_port) + "\n");
  write("conf/seedhost.conf", "# test settings\nsystem.file.path=../sysfile/\n"
                              "report.domain=127.0.0.1\nreport.port=" + std::to_string(report_server.port()) +
                              "\nseedhost.stat.server.ip=127.0.0.1\nseedhost.stat.server.port=" +
                              std::to_string(collector.port()) +
                              "\nseedhost.stat.report.host=edge-9\nseedhost.vodurl.host=vod.example.org\n"
                              "seedhost.cid.downtimes.stat.enabled=1\n"
                              "seedhost.cid.downtimes.stat.file=../stat/cid_downtimes_\n");
  write("conf/adminsvr.conf", "admin.monitor=127.0.0.1\nadmin.monitor.port=" + std::to_string(checker.port()) + "\n");

  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = publish_service();
  ASSERT_TRUE(service);
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  Service_Status status = wait_for_state(*service, SERVICE_RUNNING);

  // Both statistics tasks run once as the periodic tasks start.
  ASSERT_TRUE(collector.wait_for_messages(2, std::chrono::seconds(20)));
  ASSERT_TRUE(report_server.wait_for(1));
  ASSERT_TRUE(kxtest::wait_for([&] { return !checker.packages().empty(); }));
  ASSERT_TRUE(kxtest::wait_for([&] {
    const std::string lines = down_times_lines(tree_ + "/stat");
    return lines.find(std::string(40, 'A')) != std::string::npos && lines.find(std::string(40, 'C')) != std::string::npos;
  })) << "every loaded file is registered for download counting and gets its first line";

  // A page that embeds the published file asks for its adverts; the listener opens just after
  // the running state, so ask until it answers.
  const std::string query = "GET /getAD/" + std::string(40, 'A') +
                            " HTTP/1.1\r\nIsSrc: 1\r\nReferer: http://Pages.Example.com/film.html\r\n\r\n";
  std::string answer;
  for (int i = 0; i < 100 && answer.empty(); ++i) {
    answer = exchange_once(query_port, query);
    if (answer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(answer.find("Auth:\"0\""), std::string::npos) << answer;
  using Row = std::pair<std::string, std::string>;
  const std::vector<Row> referred{{"pages.example.com", std::string(40, 'A')}};
  EXPECT_TRUE(kxtest::wait_for([&] { return referral_rows(tree_ + "/stat/stat_ref") == referred; }))
      << "the answered query's referring host is recorded for the day";

  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  status = wait_for_state(*service, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, 0u);

  const auto messages = collector.messages();
  ASSERT_EQ(messages.size(), 2u);
  const auto ping = std::find_if(messages.begin(), messages.end(), [](const auto& m) { return m.cmd == 101; });
  const auto list = std::find_if(messages.begin(), messages.end(), [](const auto& m) { return m.cmd == 100; });
  ASSERT_NE(ping, messages.end());
  ASSERT_NE(list, messages.end());
  EXPECT_EQ(*ping->string_param("host"), "edge-9");
  EXPECT_EQ(list->int_param("cid_num"), 1u) << "only the published file";
  EXPECT_EQ(*list->string_param("cid0"), std::string(20, '\xAA'));
  EXPECT_EQ(*list->string_param("gcid0"), std::string(20, '\xBB'));
  EXPECT_EQ(list->long_param("filesize0"), 4096u);

  const auto reports = report_server.reports();
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_TRUE(reports[0].well_formed);
  std::set<std::string> reported;
  for (const auto& r : reports[0].resources) reported.insert(r.cid);
  EXPECT_EQ(reported, (std::set<std::string>{std::string(20, '\xAA'), std::string(20, '\xCC')}))
      << "the report server hears of every loaded file";

  const auto packages = checker.packages();
  ASSERT_EQ(packages.size(), 1u);
  ASSERT_TRUE(packages[0].deciphered);
  EXPECT_EQ(packages[0].upload_port, upload_port);
  EXPECT_EQ(packages[0].vod_host, "vod.example.org");
  EXPECT_EQ(read(tree_ + "/stat/checkfilewall.info"), "firewallstate=1\n");
}
