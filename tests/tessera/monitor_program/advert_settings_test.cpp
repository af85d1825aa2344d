// Advert configuration, trusted domains and the IP filter set over the monitor port, seen in the
// records, the seed list and the advert query listener's answers (upload port + 1).
#include "published_service.h"

#include <array>
#include <fstream>

using kxtest::concat;
using kxtest::counted;
using kxtest::le;
using namespace monitor_program;

namespace {

using Adverts = std::array<std::string, 4>;  // buffer, pause, running, text

// The strings go out in the order of Adverts, which closes both forms of request 133.
Bytes advert_texts(const Adverts& adverts) {
  return concat({counted(adverts[0]), counted(adverts[1]), counted(adverts[2]), counted(adverts[3])});
}

// Built-in arrays do not compare by value; as a std::array all four texts can be checked with one
// EXPECT_EQ.
Adverts of(const std::string (&adverts)[4]) { return {adverts[0], adverts[1], adverts[2], adverts[3]}; }

// A file that cannot be opened reads as an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An IPv4 address as the IP filter items carry it: the octets in dotted order.
Bytes ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {a, b, c, d}; }

// Both ends belong to the range, so one address is written with begin equal to end. Type 1 lets
// the address through and type 0 filters it.
struct Range {
  Bytes begin, end;
  std::uint32_t type;
};

// On the wire the type comes before the domain, the reverse of the pair's order.
Bytes auth_domains(const std::vector<std::pair<std::string, std::uint32_t>>& items) {
  Bytes out = le(items.size(), 4);
  for (const auto& [domain, type] : items) out = concat({out, le(type, 4), counted(domain)});
  return out;
}

// The default type and the count come first, then 12 bytes for each range: one range makes 20
// bytes in all.
Bytes ip_filter(std::uint32_t default_type, const std::vector<Range>& ranges) {
  Bytes out = concat({le(default_type, 4), le(ranges.size(), 4)});
  for (const Range& r : ranges) out = concat({out, le(r.type, 4), r.begin, r.end});
  return out;
}

}  // namespace

// The steps build on each other: the new defaults set first are what empty or missing adverts fall
// back to later, and the restart comes last because it drops them.
TEST_F(Published_Service, AdvertsComeFromTheFileOrTheDefaultsAsConfigured) {
  const std::string a = media("clip-a.wmv"), b = media("clip-b.wmv");
  const std::string e1 = media("season 1:2/episode-1.rm"), e2 = media("season 1:2/episode-2.wmv");
  // Read before any change, to be compared once the new defaults are in use.
  const std::string monitor_settings = file_text(tree_ + "/dat/monitor.dat");

  // Defaults of the console's settings file.
  Advert_Answer answer = advert_query(cid_of(a));
  EXPECT_EQ(answer.variable, "quma_ad_127_0_0_1_" + std::to_string(upload_port_));
  EXPECT_EQ(answer.auth, "0");
  EXPECT_EQ(of(answer.adverts),
            (Adverts{"http://ads.example/buffer.swf", "http://ads.example/pause.jpg", "running default", "text default"}));

  // New defaults: applied after the answer, in memory only.
  const Adverts defaults = {"buffer 2", "pause 2", "running 2", "text 2"};
  // A leading 1 sets the defaults and carries no paths; a leading 0, used further down, is
  // followed by the path items the adverts are for.
  ASSERT_EQ(ask_result(133, concat({le(1, 1), advert_texts(defaults)})), 0);
  EXPECT_TRUE(eventually([&] { return of(advert_query(cid_of(a)).adverts) == defaults; }));
  // Checked only after the new defaults are seen in an answer, so the comparison is not made
  // before the change has been applied.
  EXPECT_EQ(file_text(tree_ + "/dat/monitor.dat"), monitor_settings);

  // Adverts of a directory's files and of one file; an empty one falls back to the default.
  const Adverts own = {"http://ads.example/own.swf", "own pause", "own running", ""};
  // The directory item covers e1 and e2 and the file item covers a; b is in neither and serves as
  // the control.
  ASSERT_EQ(ask_result(133, concat({le(0, 1), path_items({{true, media("season 1:2")}, {false, a}}), advert_texts(own)})),
            0);
  // The empty text stays empty in the index record and the seed list; only the advert query fills
  // it in, here with "text 2".
  const Adverts served = {own[0], own[1], own[2], defaults[3]};
  const char* keys[] = {"buf_adv", "pause_adv", "running_adv", "text_adv"};
  for (const std::string& path : {a, e1, e2}) {
    SCOPED_TRACE(path);
    // The record may change after the result arrives, so this waits for it before the single-shot
    // checks below.
    EXPECT_TRUE(eventually([&] {
      auto record = index_record(path);
      return Adverts{record[keys[0]], record[keys[1]], record[keys[2]], record[keys[3]]} == own;
    }));
    EXPECT_EQ(of(seed_list(false, false, path).at(0).adverts), own);
    EXPECT_EQ(of(advert_query(cid_of(path)).adverts), served);
  }
  auto untouched = index_record(b);
  for (const char* key : keys) EXPECT_EQ(untouched[key], "") << key;
  EXPECT_EQ(of(seed_list(false, false, b).at(0).adverts), (Adverts{}));
  EXPECT_EQ(of(advert_query(cid_of(b)).adverts), defaults);

  // A file's own adverts outlive a restart; the defaults are the settings file's again.
  stop_service();
  ASSERT_NO_FATAL_FAILURE(start_service());
  EXPECT_EQ(of(seed_list(false, false, e1).at(0).adverts), own);
  // The fourth text went from "text 2" back to "text default", as the defaults set over the port
  // lived in memory only.
  EXPECT_EQ(of(advert_query(cid_of(e1)).adverts), (Adverts{own[0], own[1], own[2], "text default"}));
}

// Sends both lists for each case and reads the verdict from one advert query. The codes are 0
// granted, 1 filtered address with untrusted referer, 2 untrusted referer, 3 filtered address and
// 4 unknown file; an untrusted referer outranks an unknown file.
TEST_F(Published_Service, TrustedDomainsAndIpFilterDecideTheAdvertAnswer) {
  using Domains = std::vector<std::pair<std::string, std::uint32_t>>;
  // The "default" item decides when there is no referer or no domain matches it; type 1 is
  // trusted, 0 is not.
  const Domains only_good = {{"default", 0}, {"good.example", 1}};
  const std::string good = "http://www.good.example/play.html", bad = "http://bad.example/";
  const std::string known = cid_of(media("clip-c.rm")), unknown(40, 'A');
  // Holds the address the test's own queries come from, so type 0 filters them.
  const Range loopback = {ip(127, 0, 0, 0), ip(127, 255, 255, 255), 0};
  struct Case {
    const char* name;
    Domains domains;
    std::uint32_t default_filter;
    std::vector<Range> ranges;
    std::string referer;
    std::string cid;
    std::string auth;
  } cases[] = {
      {"trusted referer", only_good, 1, {}, good, known, "0"},
      {"untrusted referer", only_good, 1, {}, bad, known, "2"},
      {"no referer, untrusted by default", only_good, 1, {}, "", known, "2"},
      {"no referer, trusted by default", {{"default", 1}}, 1, {}, "", known, "0"},
      {"domains tried in byte order", {{"good.example", 1}, {"example", 0}, {"default", 1}}, 1, {}, good, known, "2"},
      {"a later item of a domain replaces the earlier", {{"good.example", 1}, {"good.example", 0}}, 1, {}, good,
       known, "2"},
      {"filtered address", only_good, 1, {loopback}, good, known, "3"},
      {"filtered address and untrusted referer", only_good, 1, {loopback}, bad, known, "1"},
      {"address in no range takes the default", only_good, 0, {{ip(10, 0, 0, 0), ip(10, 255, 255, 255), 1}}, good,
       known, "3"},
      {"the first range holding the address decides", only_good, 0,
       {{ip(127, 0, 0, 1), ip(127, 0, 0, 1), 1}, loopback}, good, known, "0"},
      {"unknown file", only_good, 1, {}, good, unknown, "4"},
      {"unknown file, untrusted referer", only_good, 1, {}, bad, unknown, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists are sent anew each time because the same service runs through all cases and the
    // verdict depends on both.
    ASSERT_EQ(ask_result(137, auth_domains(c.domains)), 0);
    ASSERT_EQ(ask_result(139, ip_filter(c.default_filter, c.ranges)), 0);
    const Advert_Answer answer = advert_query(c.cid, c.referer);
    EXPECT_EQ(answer.auth, c.auth);
    // One comparison checks both directions: a granted answer must carry a buffer advert, and a
    // refused one must not.
    EXPECT_EQ(answer.adverts[0].empty(), c.auth != "0");  // adverts only with a granted answer
  }
}
