/*
 * Builds a hub answer from the input, header and body, and decodes it with the response object of
 * a matching request. The selector picks the request and whether the body is enciphered here first
 * or passed on as it is. After decoding, the deciphered length and the sizes of the parsed
 * parameters are checked against the body, and a mismatch aborts.
 */
#include "common/little_endian.h"
#include "common/aes_cipher.h"
#include "common/md5.h"
#include "conveyor/hub/is_rc_online_command.h"
#include "conveyor/hub/report_rc_list_command.h"
#include "tessera/hub/insert_bcid_command.h"
#include "tessera/hub/query_shub_res_command.h"
#include "tests/fuzz/wire/fuzz_targets.h"

#include <ace/Message_Block.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t k_max_body = 1u << 20;  // what the client reads at most

// The body as it travels: the plain bytes enciphered under the key of the header's first 8
// bytes.
bool encipher(const std::uint8_t header[8], const std::uint8_t* plain, std::size_t size, std::vector<std::uint8_t>& out) {
  std::uint8_t key[MD5::digest_size];
  MD5::digest(header, 8, key);
  AES_Cipher aes;
  // The buffer is sized for the enciphered length in advance, then cut to the length that encrypt
  // reports.
  out.assign(static_cast<std::size_t>(AES_Cipher::encrypted_size(static_cast<int>(size))), 0);
  int length = 0;
  if (!aes.set_encrypt_key(key, 128) || !aes.encrypt(plain, static_cast<int>(size), out.data(), &length)) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

}  // namespace

int fuzz_hub_answers(const std::uint8_t* data, std::size_t size) {
  // One selector byte and 8 header bytes must be there; the body may be empty.
  if (size < 9) return 0;
  const std::uint8_t selector = data[0];
  const std::uint8_t* head = data + 1;
  const std::uint8_t* rest = data + 9;
  const std::size_t rest_size = size - 9;
  // Enciphering can lengthen the body, so a cipher block of room is kept below the limit.
  if (rest_size > k_max_body - AES_Cipher::block_size) return 0;

  std::vector<std::uint8_t> body_bytes;
  // Bit 1 of the selector chooses the body form, bits 2 and 0 the answer: 5 is a plain body for
  // Report_Rc_List_Command, 6 a body taken as it is for Is_Rc_Online_Command.
  const bool plain = (selector & 2) == 0;
  if (plain) {
    if (!encipher(head, rest, rest_size, body_bytes)) std::abort();
  } else {
    body_bytes.assign(rest, rest + rest_size);
  }
  ACE_Message_Block header(Protocol_Command::HEADER_LENGTH);
  std::memcpy(header.wr_ptr(), head, 8);
  // The body length follows the 8 copied bytes. The write pointer has not moved yet, so the offset
  // counts from the header's start; it is advanced once both parts are in place.
  little_endian::store(reinterpret_cast<std::uint8_t*>(header.wr_ptr()) + 8, body_bytes.size(), 4);
  header.wr_ptr(Protocol_Command::HEADER_LENGTH);
  if (Protocol_Command::body_length_of(header) != body_bytes.size()) std::abort();
  // The extra byte keeps the block from having size zero when the body is empty.
  ACE_Message_Block body(body_bytes.size() + 1);
  if (!body_bytes.empty()) std::memcpy(body.wr_ptr(), body_bytes.data(), body_bytes.size());
  body.wr_ptr(body_bytes.size());

  // The request's create_response gives the answer object, as the client does.
  std::unique_ptr<Protocol_Command> request;
  if ((selector & 4) != 0) {
    // conveyor's rera answers.
    if ((selector & 1) == 0) {
      request = std::make_unique<conveyor::Is_Rc_Online_Command>();
    } else {
      request = std::make_unique<conveyor::Report_Rc_List_Command>(
          std::vector<conveyor::Report_Rc_List_Command::Res>{{std::string(20, 'c'), 1000, std::string(20, 'g')}});
    }
  } else if ((selector & 1) == 0) {
    request = std::make_unique<Query_Shub_Res_Command>(1, "", std::string(20, 'c'), 1000, "", 1, 0, "", 0, 0, 1, 1);
  } else {
    request = std::make_unique<Insert_Bcid_Command>(std::string(16, 'p'), std::string(20, 'g'), std::string(40, 'b'),
                                                    std::string(20, 'c'), 1000);
  }
  std::unique_ptr<Protocol_Command> response = request->create_response();
  const bool decoded = response->decode(header, body) == 0;
  // A plain body deciphers back to itself.
  if (plain && body.length() != rest_size) std::abort();

  if (const auto* resources = dynamic_cast<const Query_Shub_Res_Command_Resp*>(response.get())) {
    // What was read never adds up to more than the body held.
    if (decoded && P2S_Command::BODY_HEADER_LENGTH + resources->parameters_length() > body.length()) std::abort();
    (void)resources->has_ids();
    // Checked even when decoding failed, so a refused answer must not leave oversized ids behind
    // either.
    if (resources->bcid().size() > 4096 || resources->gcid().size() > 4096) std::abort();
  }
  if (const auto* rera = dynamic_cast<const conveyor::Rera_Command*>(response.get())) {
    // These answers have one byte ahead of their parameters, which counts towards the body too.
    if (decoded && 1 + rera->parameters_length() > body.length()) std::abort();
  }
  return decoded ? 1 : 0;
}

#ifdef KX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_hub_answers(data, size);
  return 0;
}
#endif
