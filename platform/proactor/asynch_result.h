// What a finished operation tells its handler: bytes moved, success or the error, the
// caller's act and the message block the operation worked on.
#pragma once

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>

#include <cstddef>
#include <cstdint>

namespace proactor {

class Asynch_Result {
 public:
  std::size_t bytes_transferred() const { return bytes_transferred_; }
  bool success() const { return error_ == 0; }
  // errno value of the failure; 0 on success. A cancelled operation gives ECANCELED.
  int error() const { return error_; }
  const void* act() const { return act_; }
  const void* completion_key() const { return completion_key_; }
  ACE_HANDLE handle() const { return handle_; }

 protected:
  Asynch_Result(ACE_HANDLE handle, const void* act, const void* completion_key)
      : handle_(handle), act_(act), completion_key_(completion_key) {}
  ~Asynch_Result() = default;

  std::size_t bytes_transferred_ = 0;
  int error_ = 0;
  ACE_HANDLE handle_;
  const void* act_;
  const void* completion_key_;
};

// A stream read: wr_ptr of the block has moved by bytes_transferred. Success with 0 bytes means
// the peer closed its side.
class Read_Stream_Result : public Asynch_Result {
 public:
  ACE_Message_Block& message_block() const { return *message_block_; }
  std::size_t bytes_to_read() const { return bytes_to_read_; }

 protected:
  Read_Stream_Result(ACE_HANDLE h, const void* act, const void* key) : Asynch_Result(h, act, key) {}
  ACE_Message_Block* message_block_ = nullptr;
  std::size_t bytes_to_read_ = 0;
};

// A stream write: rd_ptr of the blocks of the chain has moved by bytes_transferred in total.
class Write_Stream_Result : public Asynch_Result {
 public:
  ACE_Message_Block& message_block() const { return *message_block_; }
  std::size_t bytes_to_write() const { return bytes_to_write_; }

 protected:
  Write_Stream_Result(ACE_HANDLE h, const void* act, const void* key) : Asynch_Result(h, act, key) {}
  ACE_Message_Block* message_block_ = nullptr;
  std::size_t bytes_to_write_ = 0;
};

// A datagram send: rd_ptr of the blocks of the chain has moved by bytes_transferred in total.
class Write_Dgram_Result : public Asynch_Result {
 public:
  ACE_Message_Block* message_block() const { return message_block_; }
  std::size_t bytes_to_write() const { return bytes_to_write_; }
  int flags() const { return flags_; }
  const ACE_INET_Addr& remote_address() const { return remote_; }

 protected:
  Write_Dgram_Result(ACE_HANDLE h, ACE_Message_Block* mb, std::size_t n, int flags,
                     const ACE_INET_Addr& remote, const void* act, const void* key)
      : Asynch_Result(h, act, key), message_block_(mb), bytes_to_write_(n), flags_(flags), remote_(remote) {}
  ACE_Message_Block* message_block_;
  std::size_t bytes_to_write_;
  int flags_;
  ACE_INET_Addr remote_;
};

// A file read: wr_ptr of the blocks of the chain has moved by bytes_transferred in total. A read
// at or past the end of the file succeeds with fewer bytes, or none.
class Read_File_Result : public Asynch_Result {
 public:
  ACE_Message_Block& message_block() const { return *message_block_; }
  std::size_t bytes_to_read() const { return bytes_to_read_; }
  std::uint64_t offset() const { return offset_; }

 protected:
  Read_File_Result(ACE_HANDLE h, ACE_Message_Block& mb, std::size_t n, std::uint64_t offset,
                   const void* act, const void* key)
      : Asynch_Result(h, act, key), message_block_(&mb), bytes_to_read_(n), offset_(offset) {}
  ACE_Message_Block* message_block_;
  std::size_t bytes_to_read_;
  std::uint64_t offset_;
};

// An accepted connection: accept_handle is the new socket (non-blocking).
class Accept_Result : public Asynch_Result {
 public:
  ACE_HANDLE accept_handle() const { return accept_handle_; }
  ACE_HANDLE listen_handle() const { return handle_; }
  const ACE_INET_Addr& remote_address() const { return remote_; }

 protected:
  Accept_Result(ACE_HANDLE listen, const void* act, const void* key) : Asynch_Result(listen, act, key) {}
  ACE_HANDLE accept_handle_ = ACE_INVALID_HANDLE;
  ACE_INET_Addr remote_;
};

// A finished connect: on success connect_handle is the connected socket (non-blocking), which
// now belongs to whoever handles the result; on failure it has been closed and is invalid.
class Connect_Result : public Asynch_Result {
 public:
  ACE_HANDLE connect_handle() const { return handle_; }
  const ACE_INET_Addr& remote_address() const { return remote_; }

 protected:
  Connect_Result(const ACE_INET_Addr& remote, const void* act, const void* key)
      : Asynch_Result(ACE_INVALID_HANDLE, act, key), remote_(remote) {}
  ACE_INET_Addr remote_;
};

}  // namespace proactor
