// Client of the movie-union server: asks it to drop the movie id of a file this server no longer
// publishes. One request per blocking TCP connection, opened for the request and closed after
// the answer. Logs under "movie_union".
//
// All integers are big-endian. A field (TLV) is u16 type, u16 value length, value.
// Request: u16 length of the fields, u8 2, u8 4, u8 0, then the fields
//   type 1: server id key (text), type 8: movie id (u32),
//   type 14: MD5 as 32 upper-case hex digits of (prefix + the type-1 and type-8 fields as
//            sent + suffix), type 0: u32 0.
// Answer: u16 body length, u8, u8, u8 result (0 success, else the server's error code), body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class SeedHostApp;

struct Movie_Union_Settings {
  std::string host;  // a host name or a dotted address
  std::uint16_t port = 10077;
  // The texts that enclose the digested fields; shared with the server, never logged.
  std::string digest_prefix;
  std::string digest_suffix;
  int connect_timeout_seconds = 10;
  int io_timeout_seconds = 12;
  // The host's name is looked up through the process's shared lookups, on the caller's thread;
  // this is asked while the caller waits for it: true gives the request up (no connection).
  std::function<bool()> stopped;

  // `seedhost.movie.union.server.ip`, `.port`, `.digest.prefix`, `.digest.suffix`.
  static Movie_Union_Settings read(SeedHostApp& app);
};

namespace movie_union {

constexpr std::size_t buffer_size = 40960;
constexpr std::size_t header_size = 5;

constexpr int request_too_large = -1;
constexpr int no_connection = -2;
constexpr int send_failed = -3;
constexpr int receive_failed = -5;

}  // namespace movie_union

// 0 success; 1..255 the error code the server answered; movie_union::request_too_large,
// no_connection, send_failed or receive_failed. Negative results are worth a retry.
int drop_mid_of_movie(const Movie_Union_Settings& settings, const std::string& server_id_key, std::uint32_t mid);
// The same with the settings of the process-wide application object.
int drop_mid_of_movie(const std::string& server_id_key, std::uint32_t mid);

// Writes the four fields at `out`; their total size, or -1 when they pass `capacity`.
int build_movie_union_request(std::uint8_t* out, std::size_t capacity, const std::string& server_id_key,
                              std::uint32_t mid, const std::string& digest_prefix, const std::string& digest_suffix);
// A connected blocking socket with the receive and send time-outs set, or -1 when the host does
// not resolve, the wait for its lookup was given up, or after three refused or timed-out attempts.
int connect_movie_union_server(const Movie_Union_Settings& settings);
// Reads one answer into `buffer`: 5 + its body length, or -1 (capacity below 5), -2 (no
// header), -4 (the result byte is not 0; it stays in buffer[4]), -5 (the body would pass the
// capacity) or -6 (the body did not arrive).
int recv_movie_union_cmd_rsp(int socket, std::uint8_t* buffer, std::size_t capacity);
// The bytes written: 4 + length, and 8.
std::size_t tlv_put_string(std::uint8_t* buffer, std::uint16_t type, const char* text, std::uint16_t length);
std::size_t tlv_put_u32(std::uint8_t* buffer, std::uint16_t type, std::uint32_t value);
