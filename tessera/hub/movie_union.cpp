/*
 * Asks the movie-union server to drop a movie id, over a new TCP connection for each request.
 * drop_mid_of_movie builds the whole message in one buffer, connects, sends it and reads the reply
 * into the same buffer. A message is a header followed by type-length-value fields; one field is
 * an MD5 digest over those before it, enclosed in two texts shared with the server. The calls
 * block, so they belong on a thread that may wait.
 */
#include "tessera/hub/movie_union.h"

#include "platform/logging/log.h"
#include "tessera/core/id_helpers.h"
#include "common/md5.h"
#include "tessera/core/seed_host_app.h"
#include "common/socket_helpers.h"
#include "platform/names/host_lookups.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

log4cplus::Logger& movie_union_logger() {
  static log4cplus::Logger l = kxlog::get("movie_union");
  return l;
}

// The network's movie-union server; a setting, since it belongs to the network the server joins.
constexpr const char* default_host = "union.quma.invalid";
// The texts the network's server encloses the digested fields with (19 characters each).
constexpr const char* default_digest_prefix = "QUMA#movie^union@<<";
constexpr const char* default_digest_suffix = ">>@union^movie#QUMA";

constexpr std::size_t digest_text_size = 19;
constexpr int connect_attempts = 3;

// High byte first, whatever the host's byte order: 0x1234 is stored as 0x12, 0x34.
void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

std::uint16_t get_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

}  // namespace

Movie_Union_Settings Movie_Union_Settings::read(SeedHostApp& app) {
  Movie_Union_Settings s;
  s.host = app.get_string("seedhost.movie.union.server.ip", default_host);
  s.port = static_cast<std::uint16_t>(app.get_int_in("seedhost.movie.union.server.port", 10077, 1, 65535));
  s.digest_prefix = app.get_string("seedhost.movie.union.digest.prefix", default_digest_prefix);
  s.digest_suffix = app.get_string("seedhost.movie.union.digest.suffix", default_digest_suffix);
  // The texts themselves are secrets shared with the server: only their lengths are logged.
  for (const auto* text : {&s.digest_prefix, &s.digest_suffix}) {
    // A text of another length is still used as configured; the warning is the only effect.
    if (text->size() != digest_text_size) {
      KX_LOG_WARN(movie_union_logger(), "a movie-union digest text is " << text->size() << " characters long, not "
                                                            << digest_text_size << "; the server may refuse it");
    }
  }
  return s;
}

// The caller must make sure that 4 + length bytes fit, as nothing is checked here. The length
// field counts the value alone, so "abc" has length 3 and takes 7 bytes.
std::size_t tlv_put_string(std::uint8_t* buffer, std::uint16_t type, const char* text, std::uint16_t length) {
  put_u16(buffer, type);
  put_u16(buffer + 2, length);
  if (length > 0) std::memcpy(buffer + 4, text, length);
  return 4u + length;
}

std::size_t tlv_put_u32(std::uint8_t* buffer, std::uint16_t type, std::uint32_t value) {
  put_u16(buffer, type);
  put_u16(buffer + 2, 4);
  // Upper half first, so that the whole value is big-endian: 0x01020304 goes out as 01 02 03 04.
  put_u16(buffer + 4, static_cast<std::uint16_t>(value >> 16));
  put_u16(buffer + 6, static_cast<std::uint16_t>(value));
  return 8;
}

// Returns the bytes written, or -1 when a field would not fit; each put is preceded by its own
// capacity check. A 10-character key gives 14 + 8 + 36 + 8 = 66 bytes.
int build_movie_union_request(std::uint8_t* out, std::size_t capacity, const std::string& server_id_key,
                              std::uint32_t mid, const std::string& digest_prefix, const std::string& digest_suffix) {
  constexpr std::size_t digest_hex_size = 2 * MD5::digest_size;
  // The length field has 16 bits; a longer key would have its length cut by the cast below.
  if (server_id_key.size() > 0xFFFF) return -1;
  std::size_t total = 0;
  if (total + 4 + server_id_key.size() > capacity) return -1;
  total += tlv_put_string(out + total, 1, server_id_key.data(), static_cast<std::uint16_t>(server_id_key.size()));
  if (total + 8 > capacity) return -1;
  total += tlv_put_u32(out + total, 8, mid);

  std::uint8_t digest[MD5::digest_size];
  MD5 md5;
  md5.update(digest_prefix.data(), static_cast<std::uint32_t>(digest_prefix.size()));
  // Covers exactly the key and movie id fields with their type and length bytes, so the digest
  // must be taken before anything else is appended.
  md5.update(out, static_cast<std::uint32_t>(total));
  md5.update(digest_suffix.data(), static_cast<std::uint32_t>(digest_suffix.size()));
  md5.final(digest);
  const std::string hex = bytes_to_hex(digest, MD5::digest_size);
  if (total + 4 + digest_hex_size > capacity) return -1;
  total += tlv_put_string(out + total, 14, hex.data(), static_cast<std::uint16_t>(digest_hex_size));
  if (total + 8 > capacity) return -1;
  // This last field follows the digest and is not covered by it.
  total += tlv_put_u32(out + total, 0, 0);
  return static_cast<int>(total);
}

// Returns a connected socket that the caller must close, or -1.
int connect_movie_union_server(const Movie_Union_Settings& settings) {
  names::Host_Lookups lookups = names::Host_Lookups::shared();
  names::Host_Answer answer;
  if (!lookups.wait(settings.host, answer, settings.stopped)) return -1;
  const std::string address = answer.error == 0 ? answer.address.get_host_addr() : "";
  KX_LOG_DEBUG(movie_union_logger(), "seedhost.movie.union.server.ip:" << address << ",seedhost.movie.union.server.port"
                                                           << settings.port);
  if (address.empty()) {
    KX_LOG_WARN(movie_union_logger(), "movie-union server host '" << settings.host << "' does not resolve");
    return -1;
  }
  // The attempts follow one another without a pause, so a silent server can hold the caller for
  // about three connect time-outs: 15 seconds at 5 seconds each. A socket that refuses its
  // time-outs uses up an attempt too.
  for (int attempt = 0; attempt < connect_attempts; ++attempt) {
    int socket = tcp_connect(address.c_str(), settings.port, settings.connect_timeout_seconds);
    if (socket < 0) continue;
    // The send time-out too: a server that stops reading must not hold the caller for ever.
    if (set_socket_timeouts(socket, settings.io_timeout_seconds)) return socket;
    ::close(socket);
  }
  // The server may have moved: its name is looked up again for the next request.
  lookups.connect_failed(settings.host);
  return -1;
}

// Returns the size of header and body together, or a negative code. After -4 the server's status
// is still in buffer[4], where drop_mid_of_movie picks it up.
int recv_movie_union_cmd_rsp(int socket, std::uint8_t* buffer, std::size_t capacity) {
  if (capacity < movie_union::header_size) return -1;
  int got = recv_all(socket, buffer, movie_union::header_size);
  if (got != 1) {
    KX_LOG_ERROR(movie_union_logger(), "recv_movie_union_cmd_rsp recv header error:" << errno << ", ret:" << got);
    return -2;
  }
  // Checked before the length, so the body of a refusal stays unread; the connection cannot be
  // reused after that.
  if (buffer[4] != 0) {
    KX_LOG_ERROR(movie_union_logger(), "recv_movie_union_cmd_rsp recv rsp result error:" << static_cast<int>(buffer[4]));
    return -4;
  }
  const std::size_t body_length = get_u16(buffer);
  // The length comes from the server and counts the body alone. It must be checked before the
  // read, which would otherwise run past the buffer.
  if (movie_union::header_size + body_length > capacity) {
    KX_LOG_ERROR(movie_union_logger(), "recv_movie_union_cmd_rsp recv rsp body len error len:"
                               << movie_union::header_size + body_length);
    return -5;
  }
  if (body_length > 0) {
    got = recv_all(socket, buffer + movie_union::header_size, body_length);
    // Both failure branches return -6; they differ only in what they log.
    if (got == 0) {
      KX_LOG_ERROR(movie_union_logger(), "recv_movie_union_cmd_rsp recv rsp body len error:" << errno << ",body_len:" << body_length);
      return -6;
    }
    if (got != 1) {
      KX_LOG_ERROR(movie_union_logger(), "recv_movie_union_cmd_rsp recv rsp body len error:" << errno);
      return -6;
    }
  }
  KX_LOG_ERROR(movie_union_logger(), "success recv rsp:" << movie_union::header_size + body_length);
  return static_cast<int>(movie_union::header_size + body_length);
}

// Returns 0 when the server accepted the drop, its own status byte (1 to 255) when it refused, and
// a movie_union constant when the exchange itself failed.
int drop_mid_of_movie(const Movie_Union_Settings& settings, const std::string& server_id_key, std::uint32_t mid) {
  std::vector<std::uint8_t> buffer(movie_union::buffer_size, 0);
  buffer[2] = 2;
  buffer[3] = 4;
  buffer[4] = 0;
  // The fields are built behind the space left for the header, because their total size has to go
  // into it. Doing this before connecting means an oversized request costs no connection.
  const int fields = build_movie_union_request(buffer.data() + movie_union::header_size,
                                               movie_union::buffer_size - movie_union::header_size, server_id_key,
                                               mid, settings.digest_prefix, settings.digest_suffix);
  if (fields < 0) return movie_union::request_too_large;
  // Counts the fields without the header: 66 bytes of fields give 0, 66.
  put_u16(buffer.data(), static_cast<std::uint16_t>(fields));

  const int socket = connect_movie_union_server(settings);
  if (socket < 0) return movie_union::no_connection;
  const std::size_t request_size = movie_union::header_size + static_cast<std::size_t>(fields);
  // A partial send counts as a failure, and the socket is closed because the server would be left
  // in the middle of a request.
  if (send_all(socket, buffer.data(), request_size) != static_cast<long>(request_size)) {
    ::close(socket);
    return movie_union::send_failed;
  }
  // Clears the request, so that no byte of it can be taken for part of the reply.
  std::fill(buffer.begin(), buffer.end(), 0);
  const int received = recv_movie_union_cmd_rsp(socket, buffer.data(), buffer.size());
  ::close(socket);
  // The one receive error that carries an answer from the server; the other negative codes all
  // become receive_failed.
  if (received == -4) {
    const int code = buffer[4];
    KX_LOG_ERROR(movie_union_logger(), "drop_mid_of_movie  error rsp code" << code);
    return code;
  }
  if (received < 0) return movie_union::receive_failed;
  return 0;
}

int drop_mid_of_movie(const std::string& server_id_key, std::uint32_t mid) {
  // The settings are read again on each call, so a warning about a digest text's length repeats
  // with each drop.
  return drop_mid_of_movie(Movie_Union_Settings::read(SeedHostApp::instance()), server_id_key, mid);
}
