/*
 * Plays the server side of the movie-union exchange for tests. For each connection handle reads
 * one request, parses its fields and checks their digest, records the result, and then acts out
 * the next scripted answer. The script and the recorded requests are shared with the test's thread
 * under mutex_, which is not held while the socket is in use.
 */
#include "tests/peers/stats/movie_union_server.h"

#include <openssl/evp.h>
#include <sys/socket.h>

#include <cstdio>
#include <stdexcept>

namespace test_peers {

namespace {

std::uint32_t be(const std::string& b, std::size_t at, int width) {
  // The exception ends the parsing in handle, whose catch leaves the request marked as not well
  // formed.
  if (at + static_cast<std::size_t>(width) > b.size()) throw std::out_of_range("past the request");
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

std::string be16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

void send_text(int s, const std::string& bytes) { ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

}  // namespace

std::string Movie_Union_Server::digest_hex(const std::string& prefix, const std::string& fields,
                                           const std::string& suffix) {
  const std::string all = prefix + fields + suffix;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // MD5 gives 16 octets, so the result is 32 upper-case hex digits. The comparison in handle is
  // exact, so a lower-case digest does not match.
  EVP_Digest(all.data(), all.size(), md, &n, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02X", md[i]);
    hex += two;
  }
  return hex;
}

Movie_Union_Server::Movie_Union_Server(std::string digest_prefix, std::string digest_suffix)
    : prefix_(std::move(digest_prefix)), suffix_(std::move(digest_suffix)) {}

void Movie_Union_Server::script(std::vector<Union_Script> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces whatever is left of an earlier script; it does not add to it.
  script_.assign(answers.begin(), answers.end());
}

std::vector<Movie_Union_Request> Movie_Union_Server::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void Movie_Union_Server::handle(int s) {
  Movie_Union_Request r;
  r.arrival = std::chrono::steady_clock::now();
  std::string header(5, '\0');
  // A connection that ends before the whole request has come is not recorded and uses up no
  // scripted answer.
  if (!server_.read_exactly(s, header.data(), header.size())) return;
  r.fields_length = static_cast<std::uint16_t>(be(header, 0, 2));
  for (int i = 0; i < 3; ++i) r.header[i] = static_cast<std::uint8_t>(header[2 + static_cast<std::size_t>(i)]);
  std::string fields(r.fields_length, '\0');
  if (!server_.read_exactly(s, fields.data(), fields.size())) return;
  try {
    // type 1 key, type 8 movie id, type 14 digest, type 0 u32 0, in this order.
    std::size_t at = 0;
    if (be(fields, at, 2) != 1) throw std::out_of_range("first field");
    const std::uint32_t key_length = be(fields, at + 2, 2);
    // substr cuts a length that runs past the end, and the next be call then throws. Fields read
    // before that stay in the record.
    r.key = fields.substr(at + 4, key_length);
    at += 4 + key_length;
    if (be(fields, at, 2) != 8 || be(fields, at + 2, 2) != 4) throw std::out_of_range("second field");
    r.mid = be(fields, at + 4, 4);
    at += 8;
    // Covers the first two fields with their type and length words: a key of 16 octets gives 4 +
    // 16 + 8 = 28.
    const std::string digested = fields.substr(0, at);
    if (be(fields, at, 2) != 14) throw std::out_of_range("third field");
    const std::uint32_t digest_length = be(fields, at + 2, 2);
    r.digest = fields.substr(at + 4, digest_length);
    at += 4 + digest_length;
    r.digest_ok = r.digest == digest_hex(prefix_, digested, suffix_);
    r.trailer_ok = be(fields, at, 2) == 0 && be(fields, at + 2, 2) == 4 && be(fields, at + 4, 4) == 0;
    // The last field takes 8 octets and must end the request exactly, so extra bytes make this
    // false. A wrong digest does not; digest_ok tells that apart.
    r.well_formed = at + 8 == fields.size();
  } catch (const std::out_of_range&) {
  }
  Union_Script answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the answer goes out, so a client that has its answer can already find its
    // request in requests().
    requests_.push_back(r);
    if (!script_.empty()) {
      answer = script_.front();
      script_.pop_front();
    }
  }
  switch (answer.answer) {
    case Union_Answer::result:
      send_text(s, be16(static_cast<std::uint32_t>(answer.body.size())) + std::string{2, 4} +
                       static_cast<char>(answer.result) + answer.body);
      break;
    case Union_Answer::close_at_once:
      break;
    case Union_Answer::silent:
      server_.read_to_close(s);
      break;
    case Union_Answer::huge_body:
      // The braces build a string of exactly three octets, the zero included; a literal would end
      // at that zero.
      send_text(s, be16(0xFFFF) + std::string{2, 4, 0});
      server_.read_to_close(s);
      break;
    case Union_Answer::truncated_body:
      send_text(s, be16(10) + std::string{2, 4, 0} + "abc");
      break;
  }
}

}  // namespace test_peers
