/*
 * Feeds SeedHostApp settings files written into a temporary install tree and checks the values it
 * hands out. The main configuration needs set_config_file_name before load_conf, which also makes
 * the per-directory settings available. The monitor settings in dat/monitor.dat go through
 * load_monitor_config into the referer and address filters, and through init_upload_bind into the
 * upload endpoint. Some answers are settled or cached inside the object, so table-driven tests
 * write a case's file first and then build a fresh object. The last tests cover the version text,
 * the clock, the P2P status lines and AdminSvrConf.
 */
#include "tessera/core/seed_host_app.h"

#include "tessera/core/admin_svr_conf.h"
#include "common/socket_helpers.h"
#include "tests/support/captured_log.h"
#include "tests/tessera/config/install_tree.h"

#include <arpa/inet.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using App_Test = Install_Tree;

// Gives the address in network order, as the filter ranges and get_external_ip hold it.
// get_upload_ip is in host order instead, so its expected values are written as plain numbers such
// as 0x0A010203.
std::uint32_t ip(const char* text) { return ip_from_string(text); }

}  // namespace

TEST_F(App_Test, MainConfigurationValues) {
  // The first two lines end in CRLF and the rest in LF. The carriage return must not become part
  // of a value, or the report domain below would compare unequal.
  write("conf/seedhost.conf",
        "transfer_listener.port=2700\r\n"
        "report.domain=report.example.net\r\n"
        "report.port=2049\n"
        "report.interval=600\n"
        "hauler.ip=10.0.0.9\n"
        "hauler.port=19011\n"
        "seedhost.server.id.key=server-7\n"
        "seedhost.repeat.file.dir=/srv/repeat/\n"
        "seedhost.timeout.file.dir=/srv/timeout/\n"
        "seedhost.product.build.number=300\n"
        "seedhost.default.url.speed.threshold.kb=99\n");
  SeedHostApp app;
  app.set_config_file_name("../conf/seedhost.conf");
  // A null name is ignored and the earlier one stays; otherwise load_conf would have no file to
  // read and would fail as it does for an unnamed object.
  app.set_config_file_name(nullptr);
  ASSERT_TRUE(app.load_conf());
  EXPECT_EQ(app.get_transfer_listener_port(), 2700);
  EXPECT_EQ(app.get_report_domain(), "report.example.net");
  EXPECT_EQ(app.get_report_port(), 2049);
  EXPECT_EQ(app.get_report_interval(), 600);
  EXPECT_EQ(app.get_hauler_ip(), "10.0.0.9");
  EXPECT_EQ(app.get_hauler_port(), 19011);
  EXPECT_EQ(app.get_server_id_key(), "server-7");
  EXPECT_EQ(app.get_repeat_file_dir(), "/srv/repeat/");
  EXPECT_EQ(app.get_timeout_file_dir(), "/srv/timeout/");
  EXPECT_EQ(app.get_product_build_number(), 300);
  EXPECT_EQ(app.get_default_url_speed_threshold_kb(), 99u);
  EXPECT_EQ(app.get_int("Report.Port", 0), 2049) << "keys compare without regard to case";
  EXPECT_EQ(app.get_string("absent"), "");
  EXPECT_EQ(app.get_string("absent", "fallback"), "fallback");
}

TEST_F(App_Test, MissingOrBadMainConfigurationLeavesDefaults) {
  SeedHostApp unnamed;
  // Without a file name there is nothing to load, and the call reports failure.
  EXPECT_FALSE(unnamed.load_conf());

  // One value above 65535, one zero and one negative: each is outside the range of a usable port.
  write("conf/bad-ports.conf", "transfer_listener.port=70000\nhauler.port=0\nreport.port=-4\n");
  for (const char* file : {"../conf/missing.conf", "../conf/bad-ports.conf"}) {
    SeedHostApp app;
    app.set_config_file_name(file);
    // Failure is about the file, not its contents: the missing file gives false, while the file
    // with three bad ports loads and each bad setting falls back by itself.
    EXPECT_EQ(app.load_conf(), std::string(file) != "../conf/missing.conf") << file;
    EXPECT_EQ(app.get_transfer_listener_port(), 2668) << file;
    EXPECT_EQ(app.get_report_port(), 2048) << file;
    EXPECT_EQ(app.get_report_interval(), 10800) << file;
    EXPECT_EQ(app.get_hauler_ip(), "127.0.0.1") << file;
    EXPECT_EQ(app.get_hauler_port(), 19010) << file;
    EXPECT_FALSE(app.get_report_domain().empty()) << file;
    EXPECT_EQ(app.get_server_id_key(), "") << file;
    EXPECT_EQ(app.get_repeat_file_dir(), "/data/repeat_file/") << file;
    EXPECT_EQ(app.get_product_build_number(), 241) << file;
    EXPECT_EQ(app.get_default_url_speed_threshold_kb(), 150u) << file;
  }
}

// A numeric setting is its whole text or nothing: "80x" is no port 80, "abc" no 0. A refused
// text keeps the default and is named once, with the key, in a warning.
TEST_F(App_Test, NumericSettingsAreWholeDecimalTextsInRange) {
  // The last three columns differ because the settings have different ranges. 99999 is too large
  // for a port but fits the interval's int, and -1 is likewise refused for the ports and accepted
  // as an interval. The warned column speaks of the two ports.
  const struct {
    const char* text;
    int transfer_port;  // transfer_listener.port, default 2668
    int monitor_port;   // seedhost.monitor.port, default 7352
    int interval;       // report.interval (an int), default 10800
    bool warned;
  } rows[] = {
      {"80x", 2668, 7352, 10800, true},
      {"abc", 2668, 7352, 10800, true},
      {"99999", 2668, 7352, 99999, true},
      {"+80", 2668, 7352, 10800, true},
      {"", 2668, 7352, 10800, true},
      {"80 8", 2668, 7352, 10800, true},
      {"-1", 2668, 7352, -1, true},
      {" 8080", 8080, 8080, 8080, false},  // the settings file trims blanks around a value
      {"8080", 8080, 8080, 8080, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("'") + row.text + "'");
    write("conf/numbers.conf", std::string("transfer_listener.port=") + row.text + "\nseedhost.monitor.port=" +
                                   row.text + "\nreport.interval=" + row.text + "\n");
    // Both captures start before the load, since the transfer port's warning can already be given
    // while load_conf reads the file.
    kxtest::Captured_Log log("SeedHostApp");
    kxtest::Captured_Log endpoint_log("Monitor_Endpoint");  // the port's reader, shared with the console
    SeedHostApp app;
    app.set_config_file_name("../conf/numbers.conf");
    ASSERT_TRUE(app.load_conf());
    EXPECT_EQ(app.get_transfer_listener_port(), row.transfer_port);
    EXPECT_EQ(app.get_monitor_port(), row.monitor_port);
    // Read a second time on purpose: the count below must still be one, so the refusal may not be
    // logged at every read.
    EXPECT_EQ(app.get_monitor_port(), row.monitor_port);
    EXPECT_EQ(app.get_report_interval(), row.interval);
    std::size_t warnings = 0;
    // Counts lines holding the key with the refused text in quotes, for example
    // seedhost.monitor.port='80x'. The leading blank of " 8080" is dropped from the search text
    // because the value is trimmed before it is parsed; an untrimmed search could never match and
    // would prove nothing.
    for (const auto& line : endpoint_log.lines()) {
      if (line.level == log4cplus::WARN_LOG_LEVEL && line.text.find("seedhost.monitor.port='" + std::string(row.text).substr(
                                                                        row.text[0] == ' ' ? 1 : 0) + "'") != std::string::npos)
        ++warnings;
    }
    EXPECT_EQ(warnings, row.warned ? 1u : 0u) << "one warning, however often the setting is read";
    EXPECT_EQ(log.has(log4cplus::WARN_LOG_LEVEL, "transfer_listener.port='"), row.warned);
  }
}

// The per-directory settings exist once the main configuration has loaded, rooted where it
// says; before that, and after a failed load, every lookup gives its default.
TEST_F(App_Test, DynamicSettingsFollowTheMainConfiguration) {
  // The two root files give the same key different values, 1 and 2, so the result shows which one
  // was used. The lookup default is 7, which neither holds.
  write("conf/castfiles.conf", "castfiles.pub.file.type=1\n");
  write("conf/other.conf", "castfiles.pub.file.type=2\n");
  write("media/a.rmvb", "x");
  const std::string media = path("media/a.rmvb");
  struct Case {
    const char* conf;  // null: no main configuration file
    int root_value;
    int media_value;
    bool loads;
  } cases[] = {
      {"", 1, 1, true},
      {"seedhost.dynamic.conf.file=../conf/other.conf\n", 2, 2, true},
      {nullptr, 7, 7, false},
  };
  for (const auto& c : cases) {
    // Removes the previous case's file; the case with a null conf would otherwise load it and
    // succeed.
    std::filesystem::remove(root_ / "conf/seedhost.conf");
    if (c.conf != nullptr) write("conf/seedhost.conf", c.conf);
    SeedHostApp app;
    // Asked before load_conf, when no per-directory settings exist yet; the lookup must cope with
    // that and return its default.
    EXPECT_EQ(app.get_dynamic_int(nullptr, "castfiles.pub.file.type", 7), 7) << "nothing loaded yet";
    app.set_config_file_name("../conf/seedhost.conf");
    EXPECT_EQ(app.load_conf(), c.loads);
    // With a failed main configuration both calls return false. With a loaded one the media file
    // counts as loaded although it has no settings file of its own, and the update then succeeds
    // because the context is known.
    EXPECT_EQ(app.load_dynamic_config(media, true), c.loads);
    EXPECT_EQ(app.update_dynamic_config(media), c.loads);
    EXPECT_EQ(app.get_dynamic_int(nullptr, "castfiles.pub.file.type", 7), c.root_value) << (c.conf ? c.conf : "none");
    // Nothing under media/ sets the key, so the value is inherited from the root file.
    EXPECT_EQ(app.get_dynamic_int(media.c_str(), "castfiles.pub.file.type", 7), c.media_value);
    EXPECT_EQ(app.get_dynamic_string(media.c_str(), "absent", nullptr), "");
    EXPECT_EQ(app.get_dynamic_string(media.c_str(), "absent", "d"), "d");
  }
}

TEST_F(App_Test, MonitorSettingsGiveDomainsFilterAndAdverts) {
  write("dat/monitor.dat",
        "## DO NOT MODIFY!!\n"
        "seedhost.authdomain.config.count=5\n"
        "seedhost.authdomain.config.0.valid=1\n"
        "seedhost.authdomain.config.0.type=1\n"
        "seedhost.authdomain.config.0.domain=good.com\n"
        "seedhost.authdomain.config.1.valid=0\n"  // switched off
        "seedhost.authdomain.config.1.type=1\n"
        "seedhost.authdomain.config.1.domain=off.com\n"
        "seedhost.authdomain.config.2.valid=1\n"
        "seedhost.authdomain.config.2.type=0\n"
        "seedhost.authdomain.config.2.domain=default\n"
        "seedhost.authdomain.config.3.valid=1\n"
        "seedhost.authdomain.config.3.type=1\n"
        "seedhost.authdomain.config.3.domain=\n"  // empty domain: skipped
        "seedhost.authdomain.config.4.valid=1\n"
        "seedhost.authdomain.config.4.type=0\n"
        "seedhost.authdomain.config.4.domain=good.com\n"  // a later entry replaces the type
        "seedhost.ipfilter.config.count=4\n"
        "seedhost.ipfilter.config.0.valid=1\n"
        "seedhost.ipfilter.config.0.type=0\n"
        "seedhost.ipfilter.config.0.beginip=10.0.0.0\n"
        "seedhost.ipfilter.config.0.endip=10.0.0.255\n"
        "seedhost.ipfilter.config.1.valid=1\n"
        "seedhost.ipfilter.config.1.type=0\n"
        "seedhost.ipfilter.config.1.beginip=default\n"
        "seedhost.ipfilter.config.1.endip=default\n"
        "seedhost.ipfilter.config.2.valid=1\n"
        "seedhost.ipfilter.config.2.type=1\n"
        "seedhost.ipfilter.config.2.beginip=192.168.0.1\n"
        "seedhost.ipfilter.config.2.endip=default\n"  // one end not an address: all ones
        "seedhost.ipfilter.config.3.valid=0\n"
        "seedhost.ipfilter.config.3.type=1\n"
        "seedhost.ipfilter.config.3.beginip=1.1.1.1\n"
        "seedhost.ipfilter.config.3.endip=1.1.1.1\n"
        "seedhost.advconfig.default.buffer=buf.swf\n"
        "seedhost.advconfig.default.pause=pause.swf\n"
        "seedhost.advconfig.default.running=run.swf\n"
        "seedhost.advconfig.default.text=hello\n");
  SeedHostApp app;
  ASSERT_TRUE(app.load_monitor_config());
  // Entry 0 adds good.com with type 1 and entry 4 turns it into 0. Entry 1 is off, entry 3 has no
  // domain, and entry 2 sets the default type rather than a rule, leaving one domain from five
  // entries.
  EXPECT_EQ(app.auth_domains().domains(), (Auth_Domain_List::Domains{{"good.com", 0}}));
  EXPECT_EQ(app.auth_domains().default_type(), 0);
  // Entries 0 and 2 become ranges. Entry 1 has "default" at both ends and so sets the default
  // type, and entry 3 is switched off.
  ASSERT_EQ(app.ip_filter().ranges().size(), 2u);
  EXPECT_EQ(app.ip_filter().ranges()[0].begin, ip("10.0.0.0"));
  EXPECT_EQ(app.ip_filter().ranges()[0].end, ip("10.0.0.255"));
  EXPECT_EQ(app.ip_filter().ranges()[0].type, 0);
  EXPECT_EQ(app.ip_filter().ranges()[1].begin, ip("192.168.0.1"));
  EXPECT_EQ(app.ip_filter().ranges()[1].end, 0xFFFFFFFFu);
  EXPECT_EQ(app.ip_filter().default_type(), 0);
  EXPECT_EQ(app.get_monitor_string("seedhost.advconfig.default.buffer"), "buf.swf");
  EXPECT_EQ(app.get_monitor_string("seedhost.advconfig.default.text"), "hello");
  // A changed setting is seen by the next read of the same object, with no reload between.
  app.set_monitor_string("seedhost.advconfig.default.text", "changed");
  EXPECT_EQ(app.get_monitor_string("seedhost.advconfig.default.text"), "changed");
}

// The entries in use are found by their keys: a huge count neither holds up the start nor
// changes which entries count, and the ranges keep the order of their indexes.
TEST_F(App_Test, FilterEntriesInIndexOrderWhateverTheCount) {
  // Builds one complete entry whose begin address ends in its index, so the resulting list tells
  // which entries were taken and in what order. The valid key can be spelled differently to test
  // letter case.
  auto entry = [](const std::string& index, const char* valid_key = ".valid") {
    const std::string p = "seedhost.ipfilter.config." + index;
    return p + valid_key + "=1\n" + p + ".type=1\n" + p + ".beginip=10.0.0." + index + "\n" + p +
           ".endip=10.0.0.200\n";
  };
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> begins;
  } cases[] = {
      {"largest count", "seedhost.ipfilter.config.count=2147483647\n" + entry("10") + entry("2") + entry("0"),
       {"10.0.0.0", "10.0.0.2", "10.0.0.10"}},
      {"indexes from the count on do not count", "seedhost.ipfilter.config.count=3\n" + entry("0") + entry("3"),
       {"10.0.0.0"}},
      {"keys in any letter case", "seedhost.ipfilter.config.count=2\n" + entry("1", ".VALID"), {"10.0.0.1"}},
      {"no count, no entries", entry("0"), {}},
  };
  // The first case writes indexes 10, 2 and 0 and expects 0, 2, 10: neither file order nor text
  // order, which would put 10 before 2. Its count is the largest int, so stepping through every
  // index would take billions of lookups. In the second case index 3 is dropped because a count of
  // 3 covers 0 to 2.
  for (const auto& c : cases) {
    write("dat/monitor.dat", c.file);
    SeedHostApp app;
    app.load_monitor_config();
    std::vector<std::string> begins;
    for (const IP_Filter::Range& r : app.ip_filter().ranges()) begins.push_back(ip_to_string(r.begin));
    EXPECT_EQ(begins, c.begins) << c.what;
  }
  // A leading zero names another key than the index the count gives.
  write("dat/monitor.dat", "seedhost.ipfilter.config.count=5\nseedhost.ipfilter.config.01.valid=1\n"
                           "seedhost.ipfilter.config.1.type=1\nseedhost.ipfilter.config.1.beginip=1.1.1.1\n"
                           "seedhost.ipfilter.config.1.endip=1.1.1.1\n");
  SeedHostApp app;
  app.load_monitor_config();
  // Index 1 has a type and both addresses but no valid key of its own, so it is not in use; the
  // key under 01 does not switch it on.
  EXPECT_TRUE(app.ip_filter().ranges().empty());
}

TEST_F(App_Test, MissingMonitorSettingsAllowEverythingOnPort8080) {
  SeedHostApp app;
  // A missing monitor file is no error: the load still reports success and leaves the defaults
  // checked below.
  ASSERT_TRUE(app.load_monitor_config());
  ASSERT_TRUE(app.init_upload_bind());
  EXPECT_EQ(app.get_upload_port(), 8080);
  // The query port is the upload port plus one, here 8080 + 1.
  EXPECT_EQ(app.get_query_port(), 8081);
  EXPECT_EQ(app.get_monitor_port(), 7352);
  EXPECT_TRUE(app.auth_domains().domains().empty());
  EXPECT_TRUE(app.ip_filter().ranges().empty());
  // With no rules and default type 1, even an empty or malformed referer is let through.
  for (const char* referer : {"", "http://any.site/page", "junk"}) EXPECT_TRUE(app.auth_domains().allows(referer));
  for (const char* address : {"0.0.0.0", "10.1.2.3", "255.255.255.255"}) {
    EXPECT_TRUE(app.ip_filter().allows(ip(address)));
  }
  EXPECT_EQ(app.get_monitor_string("seedhost.advconfig.default.pause"), "");
  std::uint32_t local = 0;
  // Repeats the fallback expected of the application: the machine's own address, or 0 if none is
  // found. The test thus holds on hosts without a usable interface.
  if (!get_local_ip(local)) local = 0;
  EXPECT_EQ(app.get_upload_ip(), local);
  // The number is in host order while ip_to_string takes network order, hence the htonl.
  EXPECT_EQ(app.get_upload_ip_string(), ip_to_string(htonl(local)));
}

TEST_F(App_Test, UploadPortAndAddress) {
  // The expected address for the rows whose bind address is empty or unreadable.
  std::uint32_t local = 0;
  if (!get_local_ip(local)) local = 0;
  struct Case {
    const char* port_line;
    const char* ip_line;
    int port;
    std::uint32_t address;
  } cases[] = {
      {"9000", "10.1.2.3", 9000, 0x0A010203},
      {"1", "192.168.200.7", 1, 0xC0A8C807},
      {"65534", "", 65534, local},
      {"65535", "not-an-address", 8080, local},  // the query port would be 65536
      {"0", "10.1.2.3", 8080, 0x0A010203},
      {"-5", "10.1.2.3", 8080, 0x0A010203},
      {"http", "10.1.2.3", 8080, 0x0A010203},
  };
  for (const auto& c : cases) {
    write("dat/monitor.dat", std::string("seedhost.cdn.bind.port=") + c.port_line + "\nseedhost.cdn.bind.ip=" +
                                 c.ip_line + "\n");
    SeedHostApp app;
    app.load_monitor_config();
    app.init_upload_bind();
    EXPECT_EQ(app.get_upload_port(), c.port) << c.port_line;
    // Holds for the default as well: a refused port moves both, to 8080 and 8081, so the pair
    // stays adjacent.
    EXPECT_EQ(app.get_query_port(), c.port + 1) << c.port_line;
    EXPECT_EQ(app.get_upload_ip(), c.address) << c.ip_line;
    EXPECT_EQ(app.get_upload_ip_string(), ip_to_string(htonl(c.address))) << c.ip_line;
    // Settled once: a second call keeps the values.
    app.init_upload_bind();
    EXPECT_EQ(app.get_upload_port(), c.port);
  }
}

TEST_F(App_Test, ExternalAddress) {
  struct Case {
    const char* conf;
    std::uint32_t index0;  // both calls of index 0
    std::uint32_t index1;  // index 1 after them
  } cases[] = {
      // The bound address is cached: index 1 equals the count, so 0.
      {"seedhost.upload.server.bind.ip=1.2.3.4\nseedhost.external.ip.0=5.6.7.8\n", ip("1.2.3.4"), 0},
      // The second choice is returned on every call without being cached.
      {"seedhost.upload.server.bind.ip=0\nseedhost.external.ip.0=5.6.7.8\n", ip("5.6.7.8"), 0},
      {"seedhost.external.ip.0=5.6.7.8\n", ip("5.6.7.8"), 0},
      {"seedhost.external.ip.number=0\nseedhost.external.ip.0=5.6.7.8\n", 0, 0},
      {"seedhost.upload.server.bind.ip=nonsense\nseedhost.external.ip.0=5.6.7.8\n", 0, 0},
      {"seedhost.external.ip.0=0\n", 0, 0},
      {"", 0, 0},
  };
  // An unset or "0" bind address passes on to external.ip.0, but "nonsense" yields 0 without
  // trying it. A number of 0 switches the numbered addresses off, while leaving that key out still
  // serves index 0.
  for (const auto& c : cases) {
    write("conf/seedhost.conf", c.conf);
    SeedHostApp app;
    app.set_config_file_name("../conf/seedhost.conf");
    ASSERT_TRUE(app.load_conf());
    EXPECT_EQ(app.get_external_ip(0), c.index0) << c.conf;
    // The calls share one object and their order matters: the first may cache an address, and the
    // repeat shows that the answer is the same with or without the cache.
    EXPECT_EQ(app.get_external_ip(0), c.index0) << c.conf;
    EXPECT_EQ(app.get_external_ip(1), c.index1) << c.conf;
    // Indexes below zero or past the known addresses give 0 rather than reading outside the list.
    EXPECT_EQ(app.get_external_ip(-1), 0u) << c.conf;
    EXPECT_EQ(app.get_external_ip(5), 0u) << c.conf;
  }
}

TEST_F(App_Test, ProgramVersionText) {
  struct Case {
    const char* text;
    const char* version;
  } cases[] = {
      {"1.0.0.0", "1.0.0.0"},     {"2.10.300.65535", "2.10.300.65535"}, {"", "0.0.0.0"},
      {"1.2.3", "0.0.0.0"},       {"1.2.3.4.5", "0.0.0.0"},             {"1.2.3.65536", "0.0.0.0"},
      {"1.2.x.4", "0.0.0.0"},     {"-1.2.3.4", "0.0.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(SeedHostApp::format_version(c.text), c.version) << c.text;
  SeedHostApp app;
  // Checks the shape alone, four dotted numbers, so the test need not change with the version.
  EXPECT_TRUE(std::regex_match(app.get_program_version(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
}

TEST_F(App_Test, ClockAndP2PStatusLines) {
  SeedHostApp app;
  std::int64_t start = app.now();
  // A new object already holds a real time in Unix seconds, before update_now is called.
  EXPECT_GT(start, 1600000000);
  app.update_now();
  // Equality is allowed because both readings can fall within the same second.
  EXPECT_GE(app.now(), start);

  EXPECT_EQ(app.p2p_status_line(), "(sessions,0,0,0), (upload,0,0), (band=0, level=0)");
  EXPECT_EQ(app.p2p_detail_status_line(),
            "(sessions,0,0,0), (files,0,0), (cut_no_slow,0), (upload,0,0), (band=0, level=0), "
            "(p2psession,0,0,0), (request handle,0,0,0,0,0,0),virtualalloctimes(0),virtualfreetimes(0),pagenum(0)");

  P2P_Stat_Record& s = app.p2p_stat();
  // The numbers differ within each group, so a swapped field would show. Upload amounts are scaled
  // by 1024: 104857600 is 100 * 1024 * 1024 and prints as 100M, 102400 as 100K, and 107374182400
  // in the detail record as 100G; 12 is below 1024 and has no unit.
  s.summary = {5, 4, 3, 104857600, 102400};
  s.detail = {9, 8, 7, 107374182400ULL, 12};
  s.files_total = 20;
  s.files_period = 2;
  s.cut_no_slow = 1;
  s.p2p_sessions_current = 6;
  s.p2p_sessions_previous = 5;
  s.p2p_sessions_period = 4;
  for (int i = 0; i < 6; ++i) s.request_handle[i] = i + 1;
  s.virtual_alloc_times = 7;
  s.virtual_free_times = 8;
  s.page_count = 9;
  EXPECT_EQ(app.p2p_status_line(), "(sessions,5,4,3), (upload,100M,100K), (band=0, level=0)");
  EXPECT_EQ(app.p2p_detail_status_line(),
            "(sessions,9,8,7), (files,20,2), (cut_no_slow,1), (upload,100G,12), (band=0, level=0), "
            "(p2psession,6,5,4), (request handle,1,2,3,4,5,6),virtualalloctimes(7),virtualfreetimes(8),pagenum(9)");

  // Ending a period copies the current session count over the previous one, so 5,4,3 becomes
  // 5,5,0, and clears both upload amounts. The current count stays, since open sessions outlive
  // the period.
  app.reset_p2p_period();
  EXPECT_EQ(app.p2p_status_line(), "(sessions,5,5,0), (upload,0,0), (band=0, level=0)");
  // Follows the same pattern for both session groups and also clears the period's files, the cut
  // count and the six request counters. The file total of 20, the two virtual memory counters and
  // the page count run on.
  app.reset_p2p_detail_period();
  EXPECT_EQ(app.p2p_detail_status_line(),
            "(sessions,9,9,0), (files,20,0), (cut_no_slow,0), (upload,0,0), (band=0, level=0), "
            "(p2psession,6,6,0), (request handle,0,0,0,0,0,0),virtualalloctimes(7),virtualfreetimes(8),pagenum(9)");
}

TEST_F(App_Test, CheckerEndpoint) {
  struct Case {
    const char* file;
    std::string ip;
    int port;
  } cases[] = {
      {"admin.monitor=127.0.0.1\nadmin.monitor.port=20005\n", "127.0.0.1", 20005},
      {"admin.monitor=localhost\n", "127.0.0.1", 20001},
  };
  // AdminSvrConf is given no file name and finds conf/adminsvr.conf from the working directory, so
  // the file must be written before the object is asked. The second case shows a host name turned
  // into its address and the default port of 20001.
  for (const auto& c : cases) {
    write("conf/adminsvr.conf", c.file);
    AdminSvrConf conf;
    EXPECT_EQ(conf.get_monitor_ip([] { return false; }), c.ip) << c.file;
    EXPECT_EQ(conf.get_monitor_port(), c.port) << c.file;
    // The result belongs to the object, not the file: it starts at 0 and then holds what
    // set_result stored.
    EXPECT_EQ(conf.get_result(), 0u);
    conf.set_result(3);
    EXPECT_EQ(conf.get_result(), 3u);
  }
}
