// What a session needs of the block cache: find a published file, ask for a range of it, and
// take the ask back. The cache answers each ask once through File_Data_Handler, on the
// event-loop thread, with a reference-counted view of cached data hung behind the ask's head.
// The service gives sessions the process's File_System through File_System_Block_Cache; tests
// give them a cache whose deliveries they control.
#pragma once

#include "conveyor/file_system/file_data.h"

#include <cstdint>
#include <string>

namespace conveyor {
class File_System;
}

using conveyor::File_Data_Delivery;
using conveyor::File_Data_Handler;
using conveyor::File_Data_Request;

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

// The process's block cache as sessions see it.
class File_System_Block_Cache : public Block_Cache {
 public:
  explicit File_System_Block_Cache(conveyor::File_System& cache) : cache_(cache) {}
  int find_file(const std::string& gcid, std::uint64_t file_size) override;
  int request_data(File_Data_Request& request) override;
  void cancel_request(File_Data_Request& request) override;

 private:
  conveyor::File_System& cache_;
};
