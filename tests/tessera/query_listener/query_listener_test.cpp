// The advert query listener on 127.0.0.1, driven by raw sockets as a player's page would:
// byte-exact answers, malformed and oversized requests, requests in pieces, referral rows,
// idle time-outs, answers that must survive a peer that keeps sending, many clients at once.
#include "tessera/listeners/query_acceptor.h"
#include "tessera/listeners/query_startup.h"

#include "platform/proactor/proactor.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/hub/website_refer_stat_manager_imp.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wait_for.h"
#include "tests/tessera/config/install_tree.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string cid_full = "00112233445566778899AABBCCDDEEFF00112233";     // has all four adverts
const std::string cid_partial = "0123456789ABCDEF0123456789ABCDEF01234567";  // has only a pause advert
const std::string cid_huge = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";     // adverts too long to answer
const std::string cid_long = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";     // added by one test
const std::string cid_unpublished = "5555555555555555555555555555555555555555";
// No record is added for this one, unlike the unpublished cid, which is in the catalogue.
const std::string cid_unknown = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
// The settings name only trusted.example, so this page also relies on subdomains being accepted.
const std::string trusted_page = "http://www.trusted.example/movies/page.html";
const std::string untrusted_page = "http://elsewhere.example/page.html";

// The console's settings file as the service reads it: upload address 10.0.0.1:8080, one
// trusted domain with every other refused, 127.0.0.2 filtered, the default adverts.
const char* const monitor_dat =
    "seedhost.cdn.bind.ip=10.0.0.1\n"
    "seedhost.cdn.bind.port=8080\n"
    "seedhost.authdomain.config.count=2\n"
    "seedhost.authdomain.config.0.valid=1\n"
    "seedhost.authdomain.config.0.type=1\n"
    "seedhost.authdomain.config.0.domain=trusted.example\n"
    "seedhost.authdomain.config.1.valid=1\n"
    "seedhost.authdomain.config.1.type=0\n"
    "seedhost.authdomain.config.1.domain=default\n"
    "seedhost.ipfilter.config.count=1\n"
    "seedhost.ipfilter.config.0.valid=1\n"
    "seedhost.ipfilter.config.0.type=0\n"
    "seedhost.ipfilter.config.0.beginip=127.0.0.2\n"
    "seedhost.ipfilter.config.0.endip=127.0.0.2\n"
    "seedhost.advconfig.default.buffer=http://ads.example/d-buffer.swf\n"
    "seedhost.advconfig.default.pause=http://ads.example/d-pause.jpg\n"
    "seedhost.advconfig.default.running=Default marquee\n"
    "seedhost.advconfig.default.text=http://ads.example/d-text\n";

std::array<std::uint8_t, id_size> id_of(const std::string& hex) {
  std::array<std::uint8_t, id_size> id{};
  hex40_to_id(hex.c_str(), id.data());
  return id;
}

// Adds one record to the catalogue; published unless told otherwise.
void add_seed(SeedFileList& catalogue, const std::string& cid_hex, const std::string& buf, const std::string& pause,
              const std::string& running, const std::string& text, bool published = true) {
  const auto cid = id_of(cid_hex);
  // The path is built from the cid, so a test can pick the record again by "/media/" + cid +
  // ".rm".
  SeedFileInfo record("", "/media/" + cid_hex + ".rm", 1000, cid.data(), id_size, nullptr, 0, 0, 100);
  record.mid = published ? SeedFileInfo::MID_PUBLISHED : SeedFileInfo::MID_UNPUBLISHED;
  record.set_adverts(buf, pause, running, text);
  // A failed assertion leaves only this helper; the calling test goes on.
  ASSERT_TRUE(catalogue.add_seedfile_withcompare(record, false));
}

// Runs a piece of work on the event loop, where the catalogue changes, and waits for it.
void on_loop(proactor::Proactor& loop, std::function<void()> work) {
  struct Work : proactor::Completion {
    std::function<void()> run;
    std::promise<void> done;
    void complete() override {
      run();
      done.set_value();
    }
  };
  auto item = std::make_unique<Work>();
  item->run = std::move(work);
  // The future has to be taken before the item is moved into the loop, after which this function
  // may no longer touch it.
  std::future<void> done = item->done.get_future();
  loop.post_completion(std::move(item));
  // The wait lets the work refer to the caller's locals. It needs a running loop, and called on
  // the loop's own thread it would block for good.
  done.wait();
}

std::string request(const std::string& cid, const std::string& referer, bool is_source = false) {
  std::string r = "GET /getAD/" + cid + " HTTP/1.1\r\nHost: 10.0.0.1:8081\r\nAccept: */*\r\n";
  if (!referer.empty()) r += "Referer: " + referer + "\r\n";
  // This header marks a source request, the kind that is counted as a referral.
  if (is_source) r += "IsSrc: 1\r\n";
  return r + "\r\n";
}

std::string http(const std::string& body) {
  // The length counts the bytes of the body, including the empty line that ends it.
  return "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: application/x-javascript\r\n\r\n" + body;
}

// One player's page: a blocking socket connected from a chosen loopback address.
class Player {
 public:
  // With both flags false the listener stayed silent until the receive time-out.
  struct Ending {
    std::string data;
    bool orderly;  // the listener closed (not reset, not silent for 10 s)
    bool reset;
  };

  explicit Player(std::uint16_t port, const char* source = "127.0.0.1", int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Bounds each recv, so a listener that neither answers nor closes fails the test instead of
    // hanging it.
    timeval ten{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &ten, sizeof ten);
    // Without this, small sends could be held back and merged, and a request in pieces might
    // arrive whole.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set before connect, since the receive window is settled during the handshake.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    // The port stays 0, so the system picks one. Binding to other 127.0.0.x addresses lets one
    // machine appear as several hosts.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << std::strerror(errno);
    const sockaddr_in to = kxtest::loopback_address(port);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
  }
  ~Player() { ::close(fd_); }

  void send(const std::string& bytes) {
    // With MSG_NOSIGNAL, sending to a closed connection returns an error instead of killing the
    // test with SIGPIPE.
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Whether anything (data or a close) arrives within ms.
  bool hears_within(int ms) {
    pollfd p{fd_, POLLIN, 0};
    // Polling consumes nothing, so a later read_to_close() still gets all the data.
    return ::poll(&p, 1, ms) == 1;
  }
  Ending read_to_close() {
    Ending e{{}, false, false};
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        e.data.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // Zero means an orderly end of the stream. A time-out gives a negative result with another
      // errno, so neither flag is set. Data received before the end is kept either way.
      e.orderly = n == 0;
      e.reset = n < 0 && errno == ECONNRESET;
      return e;
    }
  }

 private:
  int fd_ = -1;
};

std::string ask(std::uint16_t port, const std::string& bytes, const char* source = "127.0.0.1") {
  Player player(port, source);
  player.send(bytes);
  // The listener closes after its answer, so all that arrives before the close is the answer; a
  // close without one gives an empty string.
  Player::Ending e = player.read_to_close();
  EXPECT_TRUE(e.orderly) << "reset or silent: " << bytes;
  return e.data;
}

class QueryListenerTest : public Install_Tree {
 protected:
  void SetUp() override {
    Install_Tree::SetUp();
    // The file must exist before load_monitor_config() reads it, and the upload address is taken
    // from the loaded settings afterwards. It reappears in the answers as quma_ad_10_0_0_1_8080.
    write("dat/monitor.dat", monitor_dat);
    std::filesystem::create_directories(root_ / "stat");
    std::filesystem::create_directories(root_ / "sysfile");
    app_.load_monitor_config();
    app_.init_upload_bind();

    add_seed(catalogue_, cid_full, "http://ads.example/buffer.swf", "http://ads.example/pause.jpg", "Now showing",
             "http://ads.example/text");
    // Only the pause advert is its own; the three empty ones are filled from the defaults in the
    // settings.
    add_seed(catalogue_, cid_partial, "", "http://ads.example/own-pause.jpg", "", "");
    // 8100 characters do not fit the listener's answer buffer, whereas the 7000 of another test
    // do.
    add_seed(catalogue_, cid_huge, std::string(8100, 'B'), "", "", "");
    add_seed(catalogue_, cid_unpublished, "http://ads.example/buffer.swf", "", "", "", false);
  }
  void TearDown() override {
    // Some tests do not start the loop and one has already joined it; then there is nothing to
    // stop.
    if (loop_thread_.joinable()) {
      loop_.end_event_loop();
      loop_thread_.join();
    }
    // The sessions work on the loop, so the acceptor goes only after the loop's thread has ended,
    // and before the referral statistics that its callback uses.
    acceptor_.reset();
    referrals_.uninit();
    Install_Tree::TearDown();
  }

  void start(Query_Listener_Settings settings = {}) {
    // A fixed clock names the day's referral table.
    std::tm noon{};
    // tm_year counts from 1900 and tm_mon from 0, so these values lead to the table stat_20240115
    // that the referral test reads. Midday keeps well away from a change of day.
    noon.tm_year = 124;
    noon.tm_mon = 0;
    noon.tm_mday = 15;
    noon.tm_hour = 12;
    // A negative value lets mktime find out for itself whether daylight saving time applies.
    noon.tm_isdst = -1;
    std::time_t when = std::mktime(&noon);
    referrals_.set_clock([when] { return when; });
    Referral_Stat_Settings stat;
    stat.db_path = path("stat/stat_ref");
    referrals_.init(stat);

    // The callback passes a counted request on to the statistics with the file's binary cid.
    Query_Context context{app_, version_, files_, [this](const std::string& referer, const Published_File& file) {
                            referrals_.add_stat_item(referer, file.cid.data());
                          }};
    acceptor_ = std::make_unique<Query_Acceptor>(context, settings);
    // Port 0 makes the system choose a free port, which port() then reports. Should this fail, no
    // thread has been started yet and TearDown has none to join.
    ASSERT_EQ(acceptor_->open(ACE_INET_Addr(static_cast<u_short>(0), "127.0.0.1"), &loop_), 0);
    port_ = acceptor_->port();
    ASSERT_NE(port_, 0);
    // From here on the loop's thread works with the sessions and the catalogue, so tests reach
    // both through on_loop().
    loop_thread_ = std::thread([this] { loop_.run_event_loop(); });
  }

  std::string head() const { return "var quma_ad_10_0_0_1_8080 = {\r\nVer:\"" + version_ + "\",\r\n"; }
  // The codes, as the cases below show: 1 for page and address both refused, 2 for the page, 3 for
  // the address, 4 for no published file of that cid. Code 0 comes with adverts.
  std::string refusal(const char* code) const { return http(head() + "Auth:\"" + code + "\"\r\n}\r\n\r\n"); }
  // The arguments follow the order of add_seed(): buffer becomes StickAD, pause PauseAD, running
  // MarqueeAD and text TextlinkAD.
  std::string adverts(const std::string& stick, const std::string& pause, const std::string& marquee,
                      const std::string& text) const {
    return http(head() + "Auth:\"0\",\r\nStickAD:\"" + stick + "\",\r\nPauseAD:\"" + pause + "\",\r\nMarqueeAD:\"" +
                marquee + "\",\r\nTextlinkAD:\"" + text + "\"\r\n}\r\n\r\n");
  }
  std::string full_adverts() const {
    return adverts("http://ads.example/buffer.swf", "http://ads.example/pause.jpg", "Now showing",
                   "http://ads.example/text");
  }

  SeedHostApp app_;
  SeedFileList catalogue_;
  // Declared after the catalogue it is built from, so it is also destroyed before it.
  Catalogue_File_Lookup<SeedFileList> files_{catalogue_};
  Website_Refer_Stat_Manager_Imp referrals_;
  proactor::Proactor loop_;
  std::unique_ptr<Query_Acceptor> acceptor_;
  // Destroying a thread that is still joinable ends the process, so TearDown or the test must join
  // it first.
  std::thread loop_thread_;
  std::uint16_t port_ = 0;
  std::string version_ = "1.0.0.1";
};

}  // namespace

TEST_F(QueryListenerTest, AnswersEachCaseByteExactly) {
  start();
  // The cases also fix the order of the checks. An unknown file asked for from an untrusted page
  // gives 2, not 4, so the page counts before the file. A missing Referer is refused by the
  // default rule, and a trusted name in the path does not help, since only the host is compared.
  struct Case {
    const char* name;
    const char* source;
    std::string bytes;
    std::string answer;
  } cases[] = {
      {"published file, trusted page, allowed address", "127.0.0.1", request(cid_full, trusted_page), full_adverts()},
      {"lower-case cid", "127.0.0.1", request("00112233445566778899aabbccddeeff00112233", trusted_page),
       full_adverts()},
      {"file without its own adverts gets the defaults for the missing ones", "127.0.0.1",
       request(cid_partial, trusted_page),
       adverts("http://ads.example/d-buffer.swf", "http://ads.example/own-pause.jpg", "Default marquee",
               "http://ads.example/d-text")},
      {"untrusted page and filtered address", "127.0.0.2", request(cid_full, untrusted_page), refusal("1")},
      {"untrusted page", "127.0.0.1", request(cid_full, untrusted_page),
       "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 62\r\nContent-Type: application/x-javascript\r\n"
       "\r\nvar quma_ad_10_0_0_1_8080 = {\r\nVer:\"1.0.0.1\",\r\nAuth:\"2\"\r\n}\r\n\r\n"},
      {"no referer falls to the refusing default", "127.0.0.1", request(cid_full, ""), refusal("2")},
      {"filtered address", "127.0.0.2", request(cid_full, trusted_page), refusal("3")},
      {"unknown file", "127.0.0.1", request(cid_unknown, trusted_page), refusal("4")},
      {"file in the catalogue but not published", "127.0.0.1", request(cid_unpublished, trusted_page), refusal("4")},
      {"unknown file, untrusted page", "127.0.0.1", request(cid_unknown, untrusted_page), refusal("2")},
      {"40 characters that are not hexadecimal name no file", "127.0.0.1",
       request(std::string(40, 'G'), trusted_page), refusal("4")},
      {"trusted domain only in the path", "127.0.0.1", request(cid_full, "http://evil.example/trusted.example/"),
       refusal("2")},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(port_, c.bytes, c.source), c.answer) << c.name;
  // Index 4 is the case with the answer written out in full: 101 bytes of head and 62 of body make
  // 163.
  EXPECT_EQ(cases[4].answer.size(), 163u);  // the body's length counts its closing empty line
}

// Each answer looks the file up anew: what the monitor changes in the live catalogue (on the
// event loop) is what the next player gets.
TEST_F(QueryListenerTest, AnswersFollowTheLiveCatalogue) {
  start();
  const std::string path = "/media/" + cid_partial + ".rm";
  on_loop(loop_, [&] {
    // The result is the number of records changed; exactly one has this path.
    EXPECT_EQ(catalogue_.update_adv_config_matching([&](const std::string& p) { return p == path; }, "b.swf", "p.jpg",
                                                    "marquee", "link"),
              1);
  });
  EXPECT_EQ(ask(port_, request(cid_partial, trusted_page)), adverts("b.swf", "p.jpg", "marquee", "link"));
  // The record is no longer published, so the next player gets the same code as for an unknown
  // file.
  on_loop(loop_, [&] { EXPECT_EQ(catalogue_.cancel_publish(false, path), 1); });
  EXPECT_EQ(ask(port_, request(cid_partial, trusted_page)), refusal("4"));
}

// Advert texts come from the console and end up inside a script of every page that embeds the
// answer: each stays string content there, and a plain text answers byte for byte as before.
TEST_F(QueryListenerTest, AdvertTextsStayStringContentOfTheAnswer) {
  start();
  const std::string path = "/media/" + cid_partial + ".rm";
  // Each row pairs a text with its form in the answer. The less-than sign is escaped so that a
  // closing script tag cannot end the embedding script, and U+2028 because older script engines
  // end a line there, even inside a string. Literals are split after \x01 and \xA8 because a
  // following b would be read as part of the hexadecimal escape.
  const struct {
    const char* what;
    std::string text;
    std::string answered;
  } rows[] = {
      {"a double quote", "say \"hi\"", "say \\\"hi\\\""},
      {"a backslash", "a\\b", "a\\\\b"},
      {"a closing script tag", "</script><script>alert(1)</script>", "\\x3C/script>\\x3Cscript>alert(1)\\x3C/script>"},
      {"a line break", "one\r\ntwo", "one\\r\\ntwo"},
      {"a control character", std::string("a\x01" "b", 3), "a\\x01b"},
      {"a line separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
      {"plain text, apostrophe and other letters", "It's \xE4\xB8\xAD http://a.example/?x=1&y=2",
       "It's \xE4\xB8\xAD http://a.example/?x=1&y=2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    on_loop(loop_, [&] {
      // The text goes into three of the four fields; the pause advert stays plain, so a row also
      // shows that one field's escapes leave its neighbour alone.
      catalogue_.update_adv_config_matching([&](const std::string& p) { return p == path; }, row.text, "p.jpg", row.text,
                                            row.text);
    });
    EXPECT_EQ(ask(port_, request(cid_partial, trusted_page)), adverts(row.answered, "p.jpg", row.answered, row.answered));
  }
}

TEST_F(QueryListenerTest, ClosesWithoutAnswerWhenNothingCanBeAnswered) {
  start();
  // In the last case "GET /getAD/" (11), the cid (40) and a blank (1) make 52 characters, and the
  // filler brings the request to 4095 bytes without an empty line to end the head.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"39-character cid", request(cid_full.substr(0, 39), trusted_page)},
      {"41-character cid", request(cid_full + "0", trusted_page)},
      {"no getAD/", "GET /index.html HTTP/1.1\r\nReferer: " + trusted_page + "\r\n\r\n"},
      {"no blank after the cid", "GET /getAD/" + cid_full + "\r\n\r\n"},
      {"answer longer than its buffer", request(cid_huge, trusted_page)},
      {"4095 bytes without the end of a head", "GET /getAD/" + cid_full + " " + std::string(4095 - 52, 'x')},
  };
  // An empty string alone would also fit a reset or silence; ask() itself checks that the close
  // was orderly.
  for (const Case& c : cases) EXPECT_EQ(ask(port_, c.bytes), "") << c.name;
}

TEST_F(QueryListenerTest, RequestInPiecesIsAnsweredOnceAfterTheLastPiece) {
  start();
  const std::string whole = request(cid_full, trusted_page);
  Player player(port_);
  // The head's end itself split: "\r\n" + "\r\n".
  const std::size_t cuts[] = {5, 30, whole.size() - 2};
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    player.send(whole.substr(from, cut - from));
    from = cut;
    // The pause has a second use: it gives the listener time to read this piece on its own before
    // the next one is sent.
    EXPECT_FALSE(player.hears_within(50)) << "answered before the head was complete";
  }
  player.send(whole.substr(from));
  Player::Ending e = player.read_to_close();
  EXPECT_TRUE(e.orderly);
  EXPECT_EQ(e.data, full_adverts());
}

TEST_F(QueryListenerTest, CountsReferralsOnlyForAnsweredSourceRequestsFromAllowedPages) {
  start();
  // The first five requests must leave no row: untrusted page, filtered address, unknown file,
  // answer too long for its buffer, and no IsSrc header. Only the last two count, and they come
  // last so that their rows show that the earlier ones were passed over.
  ask(port_, request(cid_full, untrusted_page, true));
  ask(port_, request(cid_full, trusted_page, true), "127.0.0.2");
  ask(port_, request(cid_unknown, trusted_page, true));
  ask(port_, request(cid_huge, trusted_page, true));
  ask(port_, request(cid_full, trusted_page, false));
  // The host is recorded in lower case and without its port, as media.trusted.example.
  ask(port_, request(cid_partial, "http://Media.Trusted.Example:8000/x", true));
  ask(port_, request(cid_full, trusted_page, true));

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path("stat/stat_ref").c_str(), &db), SQLITE_OK);
  // The statistics may be writing to the file at this moment; the query then waits up to five
  // seconds for the lock instead of failing.
  sqlite3_busy_timeout(db, 5000);
  auto rows = [db] {
    std::vector<std::pair<std::string, std::string>> out;
    sqlite3_stmt* st = nullptr;
    // Until the day's table exists the statement cannot be prepared, and the result is an empty
    // list, which the loop below takes as not ready yet. Sorting by rowid gives the order of
    // insertion.
    if (sqlite3_prepare_v2(db, "select domain, hex(cid) from stat_20240115 order by rowid", -1, &st, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      }
    }
    // After a failed prepare the statement is null, which sqlite3_finalize accepts.
    sqlite3_finalize(st);
    return out;
  };
  // One worker records in order: once the last row is there, every earlier one would be too.
  for (int i = 0; i < 1000 && rows().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"media.trusted.example", cid_partial}, {"www.trusted.example", cid_full}};
  EXPECT_EQ(rows(), expected);
  sqlite3_close(db);
}

TEST_F(QueryListenerTest, IdleConnectionIsClosedAfterTheTimeOut) {
  Query_Listener_Settings settings;
  settings.idle_timeout = 300ms;
  start(settings);
  // One client says nothing at all; the other stops in the middle of a header.
  const std::string cases[] = {"", "GET /getAD/" + cid_full + " HTTP/1.1\r\nReferer: "};
  for (const std::string& sent : cases) {
    // Taken before the connection is made, so the measured time cannot come out shorter than the
    // listener's own.
    auto began = std::chrono::steady_clock::now();
    Player player(port_);
    if (!sent.empty()) player.send(sent);
    Player::Ending e = player.read_to_close();
    EXPECT_TRUE(e.orderly) << "not closed: '" << sent << "'";
    EXPECT_EQ(e.data, "");
    // This checks only that the close is not too early; a close that takes over ten seconds fails
    // the orderly check above.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  }
}

// Bytes that the peer sends once the answer is out must not reset the connection: a reset
// throws away the part of the answer that the slow reader has not yet taken.
TEST_F(QueryListenerTest, AnswerReachesSlowReaderWholeThoughItKeepsSending) {
  const std::string long_advert(7000, 'L');
  // Added before start(), while no loop thread exists that could be using the catalogue.
  add_seed(catalogue_, cid_long, long_advert, "", "", "");
  start();
  // The small receive buffer keeps much of the answer from being delivered at once, so there is
  // still something to lose when the extra bytes arrive.
  Player player(port_, "127.0.0.1", 1024);
  player.send(request(cid_long, trusted_page));
  ASSERT_TRUE(player.hears_within(10000));  // the answer has begun
  player.send("trailing bytes of a pipelined request");
  std::this_thread::sleep_for(200ms);  // the listener has written and moved on by now
  Player::Ending e = player.read_to_close();
  EXPECT_TRUE(e.orderly);
  const std::string expected =
      adverts(long_advert, "http://ads.example/d-pause.jpg", "Default marquee", "http://ads.example/d-text");
  EXPECT_EQ(e.data.size(), expected.size());
  // Compared as a plain truth value, so a failure does not print two answers of over 7000
  // characters; the size check above gives the first hint.
  EXPECT_TRUE(e.data == expected);
}

TEST_F(QueryListenerTest, ManyClientsAtOnceEachGetTheirAnswer) {
  Query_Listener_Settings settings;
  settings.max_connections_per_source = 300;  // all of them come from one address here
  start(settings);
  const std::pair<std::string, std::string> kinds[] = {
      {request(cid_full, trusted_page), full_adverts()},
      {request(cid_unknown, trusted_page), refusal("4")},
      {request(cid_full, untrusted_page), refusal("2")},
  };
  constexpr int clients = 300;
  std::vector<std::unique_ptr<Player>> players;
  // All clients connect before the first one sends, so the listener has to hold them side by side.
  for (int i = 0; i < clients; ++i) players.push_back(std::make_unique<Player>(port_));
  // The remainder of i by 3 mixes the kinds: 100 clients each get adverts, code 4 and code 2, so a
  // mix-up between neighbours would show.
  for (int i = 0; i < clients; ++i) players[i]->send(kinds[i % 3].first);
  for (int i = 0; i < clients; ++i) {
    Player::Ending e = players[i]->read_to_close();
    EXPECT_TRUE(e.orderly) << "client " << i;
    EXPECT_EQ(e.data, kinds[i % 3].second) << "client " << i;
  }
}

// A host that keeps idle connections open (and reopens them) takes no more than its share:
// beyond the caps a connection is closed at once, and other players are still answered.
TEST_F(QueryListenerTest, IdleConnectionFloodsAreCappedPerSourceAndInAll) {
  Query_Listener_Settings settings;
  settings.max_connections = 8;
  settings.max_connections_per_source = 4;
  start(settings);
  auto sessions = [this] {
    std::size_t n = 0;
    // The count changes on the loop's thread, so it is read there.
    on_loop(loop_, [&] { n = acceptor_->session_count(); });
    return n;
  };
  std::vector<std::unique_ptr<Player>> flood;
  // All ten connects succeed, because the system completes the handshake before the listener
  // accepts; a refusal shows only as a close afterwards.
  for (int i = 0; i < 10; ++i) flood.push_back(std::make_unique<Player>(port_, "127.0.0.1"));
  // Connections are accepted in the order they were made, so the first four hold the source's
  // share of 4 and those from index 4 on are closed.
  for (std::size_t i = 4; i < flood.size(); ++i) {
    Player::Ending e = flood[i]->read_to_close();
    EXPECT_TRUE(e.orderly && e.data.empty()) << "connection " << i << " beyond the source's share";
  }
  EXPECT_EQ(sessions(), 4u);
  EXPECT_EQ(ask(port_, request(cid_full, trusted_page), "127.0.0.3"), full_adverts()) << "another player";

  std::vector<std::unique_ptr<Player>> more;
  for (int i = 0; i < 4; ++i) more.push_back(std::make_unique<Player>(port_, "127.0.0.4"));
  // A connect can return before the listener has accepted, so the count is awaited: 4 from the
  // flood and 4 from here fill the cap of 8.
  ASSERT_TRUE(kxtest::wait_for([&] { return sessions() == 8u; }));
  // This address has no connection yet, so only the cap for the whole listener can refuse it.
  Player refused(port_, "127.0.0.5");
  Player::Ending e = refused.read_to_close();
  EXPECT_TRUE(e.orderly && e.data.empty()) << "beyond the listener's cap";

  flood.clear();  // the flood ends: its share is free again
  // The closes have to reach the loop before the share is free; asking at once could still be
  // refused.
  ASSERT_TRUE(kxtest::wait_for([&] { return sessions() == 4u; }));
  EXPECT_EQ(ask(port_, request(cid_full, trusted_page), "127.0.0.1"), full_adverts());
}

TEST_F(QueryListenerTest, ShutdownClosesSessionsStillOpen) {
  start();
  Player quiet(port_);
  Player halfway(port_);
  halfway.send("GET /getAD/");
  ask(port_, request(cid_full, trusted_page));  // both are accepted by now: one loop, in order
  loop_.end_event_loop();
  loop_thread_.join();
  // Once the thread is joined the count can be read directly. It is at least 2, not exactly 2,
  // because the answered session may not have ended yet.
  EXPECT_GE(acceptor_->session_count(), 2u);
  // The loop no longer runs, so it is the acceptor's destruction that must close the open
  // sessions.
  acceptor_.reset();
  EXPECT_TRUE(quiet.read_to_close().orderly);
  Player::Ending e = halfway.read_to_close();  // its bytes may be unread: a reset is a close too
  EXPECT_TRUE(e.orderly || e.reset);
}

// Start-up listens on the upload port + 1; a taken port gives no listener and the service goes on.
TEST_F(QueryListenerTest, StartUpListensOnTheUploadPortPlusOne) {
  // Takes a free port that start-up will later be made to want. No request is sent to it, so it
  // needs no referral callback.
  auto holder = std::make_unique<Query_Acceptor>(Query_Context{app_, version_, files_, nullptr},
                                                 Query_Listener_Settings{});
  ASSERT_EQ(holder->open(0, &loop_), 0);
  const std::uint16_t query_port = holder->port();
  SeedHostApp app;
  // With the upload port set to one below the held port, start-up aims exactly at the held one: if
  // 40001 is held, 40000 is set here.
  app.set_monitor_string("seedhost.cdn.bind.port", std::to_string(query_port - 1).c_str());
  app.init_upload_bind();

  EXPECT_EQ(open_query_listener(app, files_, loop_), nullptr);
  // Frees the port, so the same call with the same settings now succeeds.
  holder.reset();
  std::unique_ptr<Query_Acceptor> listener = open_query_listener(app, files_, loop_);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->port(), query_port);
}

TEST_F(QueryListenerTest, IdleTimeOutSetting) {
  // Only a positive number of seconds is taken over; a missing, zero or negative value gives the
  // default of 30 seconds.
  struct Case {
    const char* value;
    std::chrono::milliseconds expected;
  } cases[] = {{nullptr, 30s}, {"5", 5s}, {"0", 30s}, {"-3", 30s}};
  for (const Case& c : cases) {
    // The row without a value writes an empty file, so loading still succeeds and only the setting
    // is absent.
    write("conf/seedhost.conf", c.value ? std::string("seedhost.query.idle.timeout.seconds=") + c.value + "\n" : "");
    // A new object for each row, so that a value loaded earlier cannot carry over.
    SeedHostApp app;
    app.set_config_file_name("../conf/seedhost.conf");
    ASSERT_TRUE(app.load_conf());
    EXPECT_EQ(Query_Listener_Settings::from(app).idle_timeout, c.expected) << (c.value ? c.value : "absent");
  }
}
