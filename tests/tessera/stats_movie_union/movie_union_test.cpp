/*
 * Checks how a movie drop is laid out in bytes and how the server's reply becomes a return value.
 * fields_of runs the request builder alone, so layout and capacity limits are compared without a
 * socket. The exchange tests call drop_mid_of_movie against a local peer that plays scripted
 * answers and records the requests it reads. The peer needs the same two digest texts as the
 * caller, or digest_ok would be false.
 */
#include "tessera/hub/movie_union.h"
#include "tests/peers/stats/movie_union_server.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_sockets.h"
#include "tests/tessera/stats_support/test_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_peers::Movie_Union_Server;
using test_peers::Union_Answer;
using test_peers::Union_Script;

const std::string prefix = "0123456789abcdefghi";
const std::string suffix = "ihgfedcba9876543210";

// A negative length from the builder becomes the text "failed", which at 6 characters cannot be
// mistaken for a complete request: a 10-character key already gives 66 bytes.
std::string fields_of(const std::string& key, std::uint32_t mid, std::size_t capacity = 4096) {
  std::vector<std::uint8_t> out(capacity);
  int n = build_movie_union_request(out.data(), capacity, key, mid, prefix, suffix);
  return n < 0 ? std::string("failed") : std::string(out.begin(), out.begin() + n);
}

Movie_Union_Settings settings_for(std::uint16_t port) {
  Movie_Union_Settings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.digest_prefix = prefix;
  s.digest_suffix = suffix;
  s.connect_timeout_seconds = 5;
  // Bounds the wait in the silent case, where the peer sends nothing.
  s.io_timeout_seconds = 1;
  return s;
}

}  // namespace

TEST(Movie_Union, RequestFieldsOfATenCharacterKey) {
  const std::string f = fields_of("KEY4567890", 0x01020304);
  ASSERT_EQ(f.size(), 66u);
  // The escapes are octal, so \12 is the key length 10. The explicit lengths 4 and 8 keep the zero
  // bytes, at which a plain literal would be cut off. The whole request is 4 + 10 + 8 + 36 + 8 =
  // 66 bytes.
  const std::string head = std::string("\0\1\0\12", 4) + "KEY4567890" + std::string("\0\10\0\4\1\2\3\4", 8);
  EXPECT_EQ(f.substr(0, 22), head);
  EXPECT_EQ(f.substr(22, 4), std::string("\0\16\0\40", 4));
  // The digest covers the first 22 bytes, field headers included, but not its own header.
  EXPECT_EQ(f.substr(26, 32), Movie_Union_Server::digest_hex(prefix, head, suffix));
  EXPECT_EQ(f.substr(58), std::string("\0\0\0\4\0\0\0\0", 8));
}

TEST(Movie_Union, DigestCoversKeyMovieIdAndFieldHeaders) {
  // A 2-character key: the digest's value starts at 4 + 2 + 8 + 4.
  const std::string base = fields_of("k1", 7).substr(18, 32);
  EXPECT_NE(fields_of("k2", 7).substr(18, 32), base);
  EXPECT_NE(fields_of("k1", 8).substr(18, 32), base);
  const std::string values_only = Movie_Union_Server::digest_hex(prefix, std::string("k1") + std::string("\0\0\0\7", 4), suffix);
  EXPECT_NE(base, values_only);
  for (char c : base) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << base;
}

TEST(Movie_Union, FieldsThatPassTheCapacityAreRefused) {
  // Fields of a 10-character key end at 14, 22, 58 and 66 bytes.
  for (std::size_t capacity : {0u, 13u, 14u, 21u, 22u, 57u, 58u, 65u}) {
    EXPECT_EQ(fields_of("KEY4567890", 1, capacity), "failed") << capacity;
  }
  EXPECT_EQ(fields_of("KEY4567890", 1, 66).size(), 66u);
}

TEST(Movie_Union, ExchangeAndItsAnswers) {
  struct Case {
    Union_Script answer;
    int expected;
  };
  // A result code comes back unchanged, with or without a body. A reply that breaks off, stays
  // away or announces too long a body gives receive_failed.
  const std::vector<Case> cases = {
      {{Union_Answer::result, 0, ""}, 0},
      {{Union_Answer::result, 0, "body text"}, 0},
      {{Union_Answer::result, 3, ""}, 3},
      {{Union_Answer::result, 255, "why"}, 255},
      {{Union_Answer::close_at_once, 0, ""}, movie_union::receive_failed},
      {{Union_Answer::huge_body, 0, ""}, movie_union::receive_failed},
      {{Union_Answer::truncated_body, 0, ""}, movie_union::receive_failed},
      {{Union_Answer::silent, 0, ""}, movie_union::receive_failed},
  };
  Movie_Union_Server server(prefix, suffix);
  std::vector<Union_Script> script;
  for (const Case& c : cases) script.push_back(c.answer);
  server.script(script);
  kxtest::Captured_Log log("movie_union");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(drop_mid_of_movie(settings_for(server.port()), "server-key-1", 4000 + static_cast<std::uint32_t>(i)),
              cases[i].expected)
        << "case " << i;
  }
  const auto requests = server.requests();
  // One request per call, failed exchanges included: drop_mid_of_movie does not retry by itself,
  // which leaves that to its caller.
  ASSERT_EQ(requests.size(), cases.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_TRUE(r.well_formed && r.digest_ok && r.trailer_ok) << "case " << i;
    EXPECT_EQ(r.key, "server-key-1");
    EXPECT_EQ(r.mid, 4000 + i);
    EXPECT_EQ(r.fields_length, 4 + 12 + 8 + 36 + 8);
    EXPECT_EQ(std::vector<int>(r.header, r.header + 3), (std::vector<int>{2, 4, 0}));
  }
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "drop_mid_of_movie  error rsp code3"));
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "recv_movie_union_cmd_rsp recv rsp body len error len:65540"));
}

TEST(Movie_Union, NoServerGivesNoConnection) {
  Movie_Union_Settings s = settings_for(kxtest::closed_port());
  EXPECT_EQ(drop_mid_of_movie(s, "key", 1), movie_union::no_connection);
  // The .invalid domain is reserved and does not resolve, so a failed lookup must give the same
  // result as a closed port.
  s.host = "no-such-host.invalid";
  EXPECT_EQ(drop_mid_of_movie(s, "key", 1), movie_union::no_connection);
}

TEST(Movie_Union, OversizedKeyIsRefusedBeforeConnecting) {
  Movie_Union_Server server(prefix, suffix);
  // With its other fields this key would need 4 + 40952 + 8 + 36 + 8 = 41008 bytes.
  EXPECT_EQ(drop_mid_of_movie(settings_for(server.port()), std::string(40952, 'k'), 1),
            movie_union::request_too_large);
  EXPECT_EQ(server.connections(), 0u);
}

TEST(Movie_Union, SettingsComeFromTheApplicationAndDigestTextsAreNeverLogged) {
  // Twelve characters draw a warning that gives the length, yet the text is still used: the peer,
  // which holds the same one, finds the digest correct.
  const std::string short_prefix = "short-secret";
  Movie_Union_Server server(short_prefix, suffix);
  stats_test::Test_App t({{"seedhost.movie.union.server.ip", "127.0.0.1"},
                          {"seedhost.movie.union.server.port", std::to_string(server.port())},
                          {"seedhost.movie.union.digest.prefix", short_prefix},
                          {"seedhost.movie.union.digest.suffix", suffix}});
  kxtest::Captured_Log log("movie_union");
  const Movie_Union_Settings s = Movie_Union_Settings::read(t.app());
  EXPECT_EQ(s.port, server.port());
  EXPECT_EQ(drop_mid_of_movie(s, "k", 9), 0);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].digest_ok);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "digest text is 12 characters long"));
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.text.find(short_prefix), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(suffix), std::string::npos) << line.text;
  }

  stats_test::Test_App defaults({});
  const Movie_Union_Settings d = Movie_Union_Settings::read(defaults.app());
  EXPECT_EQ(d.port, 10077);
  EXPECT_EQ(d.digest_prefix.size(), 19u);
  EXPECT_EQ(d.digest_suffix.size(), 19u);
}
