// What a session needs of the block cache: find a published file, ask for a range of it, and
// take the ask back. The cache answers each ask once through File_Data_Handler, on the
// event-loop thread, with a reference-counted view of cached data hung behind the ask's head.
#pragma once

#include <ace/Message_Block.h>

#include <cstdint>
#include <string>

class File_Data_Handler;

// An ask for file data. The session owns it and reuses it; the cache only points at it.
struct File_Data_Request {
  ACE_Message_Block* head = nullptr;  // the delivery hangs its view behind this block
  File_Data_Handler* requester = nullptr;
  int file = -1;
  std::uint64_t position = 0;
  std::uint64_t length = 0;
};

// One answer: on success head's continuation is a view of `bytes` bytes at the asked position
// (the cache may give fewer than asked: up to the end of one of its blocks).
struct File_Data_Delivery {
  ACE_Message_Block* head = nullptr;
  std::uint32_t bytes = 0;
  std::uint32_t error = 0;
  File_Data_Handler* requester = nullptr;
};

class File_Data_Handler {
 public:
  virtual ~File_Data_Handler() = default;
  virtual void handle_data_respond(const File_Data_Delivery& delivery) = 0;
};

class Block_Cache {
 public:
  virtual ~Block_Cache() = default;
  // The handle of the published file with this gcid (raw bytes) and size, or -1.
  virtual int find_file(const std::string& gcid, std::uint64_t file_size) = 0;
  // 0 when the ask is recorded (its delivery follows), -1 with errno when no block can be had.
  virtual int request_data(File_Data_Request& request) = 0;
  // Withdraws the ask: no delivery is made for it afterwards.
  virtual void cancel_request(File_Data_Request& request) = 0;
};
