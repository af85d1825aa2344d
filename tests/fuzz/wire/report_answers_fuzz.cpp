/*
 * Runs one of five readers of answers and notifications, chosen by the first byte modulo 5, over
 * the bytes that follow. Two of them read from a socket and get their bytes through a Stream_Pair.
 * The result is 1 when the frame was accepted and 0 otherwise.
 */
#include "tessera/hub/movie_union.h"
#include "tessera/hub/notify_send_rc_cmd.h"
#include "tessera/hub/rc_exchange.h"
#include "tessera/hub/report_quma_rc_cmd.h"
#include "tests/fuzz/wire/fuzz_targets.h"
#include "tests/fuzz/wire/stream_pair.h"

#include <cstdlib>
#include <vector>

int fuzz_report_answers(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t* frame = data + 1;
  const std::size_t length = size - 1;
  switch (data[0] % 5) {
    case 0:
      return create_rc_response(frame, length) ? 1 : 0;
    case 1: {
      notify_send_rc_cmd command;
      // The bound below is checked even when decoding fails, so it also covers files kept from a
      // partial read. A frame of 146 bytes leaves 124 and so allows two files.
      const bool decoded = command.decode(frame, static_cast<std::uint32_t>(length));
      // Every file read takes at least 62 bytes of the frame behind the 22 of header, type and
      // count.
      if (command.files().size() * 62 > (length > 22 ? length - 22 : 0)) std::abort();
      return decoded ? 1 : 0;
    }
    case 2: {
      Stream_Pair stream(frame, length);
      if (!stream.ok()) return 0;
      std::vector<std::uint8_t> buffer(movie_union::buffer_size);
      const int got = recv_movie_union_cmd_rsp(stream.near(), buffer.data(), buffer.size());
      // The cast keeps the comparison signed: against an unsigned size, a failure of -1 would look
      // larger than the buffer and abort.
      if (got > static_cast<int>(buffer.size())) std::abort();
      return got >= 0 ? 1 : 0;
    }
    case 3: {
      Stream_Pair stream(frame, length);
      if (!stream.ok()) return 0;
      return recv_rc_response(stream.near()) ? 1 : 0;
    }
    default: {
      std::uint32_t body_length = 0;
      return check_rc_header(frame, length, body_length) ? 1 : 0;
    }
  }
}

#ifdef KX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_report_answers(data, size);
  return 0;
}
#endif
