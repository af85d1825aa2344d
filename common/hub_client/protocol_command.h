// Protocol_Command: one message of the hub protocol and its frame.
//
// Frame, all integers little-endian and packed:
//   0  u32 protocol version (fixed per command class)
//   4  u32 sequence (the sender's, from one process-wide counter)
//   8  u32 body length (after encipherment)
//   12 body
// An enciphered body is AES-128-ECB with PKCS#7 padding (a whole block when the plain length is
// already a multiple of 16) under the key MD5(first 8 header bytes as sent), so every frame has
// its own key and a receiver derives it from the header it read.
#pragma once

#include <ace/Message_Block.h>

#include <cstdint>
#include <memory>
#include <string>

class Protocol_Command {
 public:
  static constexpr std::uint32_t HEADER_LENGTH = 12;
  // What the body block needs beyond body_length(): room for the padding block.
  static constexpr std::uint32_t CIPHER_ROOM = 16;

  Protocol_Command(std::uint32_t protocol_version, bool encrypt);
  virtual ~Protocol_Command();
  Protocol_Command(const Protocol_Command&) = delete;
  Protocol_Command& operator=(const Protocol_Command&) = delete;

  // The body's length before encipherment.
  virtual std::uint32_t body_length() const = 0;
  // An empty object of the class that answers this request; none for a response.
  virtual std::unique_ptr<Protocol_Command> create_response() const { return nullptr; }
  // Appends the plain body at the block's write position; 0 or -1.
  virtual int encode_body(ACE_Message_Block& body) = 0;
  // Reads the plain body between the block's read and write positions; 0 or -1.
  virtual int decode_body(const ACE_Message_Block& body) = 0;
  // The command's name, for logs.
  virtual std::string name() const = 0;
  // Called at the start of every decode.
  virtual void reset() {}

  // Builds the frame: 12 bytes at the header block's write position (it needs that much room)
  // and the body at the body block's (it needs body_length() + CIPHER_ROOM). Takes the next
  // sequence number. 0 or -1.
  int encode(ACE_Message_Block& header, ACE_Message_Block& body);
  // Reads a received frame into this (fresh) object: the header block holds the 12 header
  // bytes and the body block exactly the announced body. 0 or -1.
  int decode(const ACE_Message_Block& header, ACE_Message_Block& body);

  // The body-length word of a received 12-byte header, without consuming it; 0 when the block
  // holds fewer than 12 bytes.
  static std::uint32_t body_length_of(const ACE_Message_Block& header);
  static std::uint32_t next_sequence();
  // The cipher, in place in the body block; the key comes from the header block's first 8
  // bytes. Encipherment needs CIPHER_ROOM bytes of room after the body.
  static int encrypt_body(const ACE_Message_Block& header, ACE_Message_Block& body);
  static int decrypt_body(const ACE_Message_Block& header, ACE_Message_Block& body);

  bool encrypt() const { return encrypt_; }
  std::uint32_t protocol_version() const { return protocol_version_; }
  std::uint32_t sequence() const { return sequence_; }

 private:
  bool encrypt_;
  std::uint32_t protocol_version_;
  std::uint32_t sequence_ = 0;
};
