// The wire decoders' fuzz targets: each takes one input and returns 1 when the input decoded as
// a message, 0 when it was refused; a fault crashes. Where a selector byte is named, the first
// byte of the input chooses the decoder and the rest is the message.
#pragma once

#include <cstddef>
#include <cstdint>

// A whole monitor frame (length field, type id, payload) through the command factory, and a
// decoded message re-encoded and decoded again; the scan-progress answer's packed name list.
int fuzz_monitor_frames(const std::uint8_t* data, std::size_t size);
// The admin file-transfer protocol as a byte stream received on a socket (header check, bounded
// body, message decode); a decoded request or answer re-encoded and received again.
int fuzz_admin_frames(const std::uint8_t* data, std::size_t size);
// Selector: the P2P command whose body decoder runs; the second byte is the command's version
// (the handshake's tail depends on it); the rest is the body.
int fuzz_p2p_codecs(const std::uint8_t* data, std::size_t size);
// An advert query request head: its parsing, its log form and the answer built from it.
int fuzz_advert_query(const std::uint8_t* data, std::size_t size);
// Selector: which hub answer (resource-hub query or registration) and whether the body is
// taken as the plain body (enciphered here under the frame key, so the fuzzer reaches the
// parameter decoders) or as the enciphered bytes themselves; then the 8 bytes of version and
// sequence, then the body.
int fuzz_hub_answers(const std::uint8_t* data, std::size_t size);
// Selector: the report-server answer frame, the transfer program's notify frame, the
// movie-union answer and the report-server answer received on a socket, or the rc header alone.
int fuzz_report_answers(const std::uint8_t* data, std::size_t size);
// One received frame (header and body) through conveyor's P2P command factory; a decoded
// command is encoded again and must decode to the same fields.
int fuzz_p2p_factory(const std::uint8_t* data, std::size_t size);
