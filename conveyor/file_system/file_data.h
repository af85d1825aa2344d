// What a P2P session asks of the block cache, what it gets back, and the one operation through
// which it gets it.
#pragma once

#include <ace/Message_Block.h>

#include <cstdint>

namespace conveyor {

class File_Data_Handler;

// A session's request for a range of one published file. The session owns it and keeps it
// alive until its delivery has come or it has withdrawn it (File_System::cancel_request); the
// cache only keeps its address. One request waits on at most one block at a time.
struct File_Data_Request {
  ACE_Message_Block* head = nullptr;     // the delivery's view is hung behind it
  File_Data_Handler* requester = nullptr;
  int file = -1;                         // a handle from File_System::find_file
  std::uint64_t position = 0;            // byte offset into the file
  std::uint64_t length = 0;              // bytes wanted; a delivery never crosses a block's end
};

// What one request receives. On success (error 0) head's continuation is a new view of the
// cached block holding bytes bytes from the requested position: the session owns that view and
// releases it once written. On an error bytes is 0 and no view is made.
struct File_Data_Delivery {
  ACE_Message_Block* head = nullptr;
  std::uint32_t bytes = 0;
  std::uint32_t error = 0;               // 0, or an errno value
  File_Data_Handler* requester = nullptr;
};

class File_Data_Handler {
 public:
  virtual ~File_Data_Handler() = default;
  // Called by the cache on the event loop, once per delivered request.
  virtual void handle_data_respond(const File_Data_Delivery& delivery) = 0;
};

}  // namespace conveyor
