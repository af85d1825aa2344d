// A connection handler for the tests that records every completion it gets.
#pragma once

#include "platform/proactor/asynch_stream.h"
#include "platform/proactor/handler.h"

#include <ace/Message_Block.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace looptest {

struct Outcome {
  bool success;
  int error;
  std::size_t bytes;
  std::string data;  // what a read brought
  const void* act;
};

class Recording_Session : public proactor::Service_Handler {
 public:
  explicit Recording_Session(proactor::Proactor* p = nullptr) : Service_Handler(p), in(1 << 16) {}
  ~Recording_Session() override {
    // The handle is the one open() stored. A test that closes the descriptor itself must clear
    // close_on_destroy, or this would close whatever has since taken the same number.
    if (close_on_destroy && handle() != ACE_INVALID_HANDLE) ::close(handle());
  }

  void open(ACE_HANDLE h, ACE_Message_Block&) override {
    handle(h);
    reader.open(*this, h);
    writer.open(*this, h);
    // Runs last, so that on_open can start a read or write on streams already bound to the socket.
    if (on_open) on_open(*this);
  }
  int read(std::size_t n, const void* act = nullptr) {
    // handle_read_stream leaves the block empty, so crunch() only moves both pointers back to the
    // base and the whole 64 KiB is free again.
    in.crunch();
    return reader.read(in, n, act);
  }
  void handle_read_stream(const proactor::Read_Stream_Result& r) override {
    ACE_Message_Block& mb = r.message_block();
    // wr_ptr already stands past the new bytes, so they begin bytes_transferred before it.
    std::string data(mb.wr_ptr() - r.bytes_transferred(), r.bytes_transferred());
    mb.rd_ptr(mb.wr_ptr());
    reads.push_back({r.success(), r.error(), r.bytes_transferred(), data, r.act()});
    // Called after the block is consumed and the outcome stored, so on_read may look at
    // reads.back() and call read() at once.
    if (on_read) on_read(*this);
  }
  void handle_write_stream(const proactor::Write_Stream_Result& r) override {
    writes.push_back({r.success(), r.error(), r.bytes_transferred(), {}, r.act()});
    if (on_write) on_write(*this);
  }

  proactor::Asynch_Read_Stream reader;
  proactor::Asynch_Write_Stream writer;
  ACE_Message_Block in;
  std::vector<Outcome> reads, writes;
  std::function<void(Recording_Session&)> on_open, on_read, on_write;
  bool close_on_destroy = true;  // the session owns the socket it was opened on
};

}  // namespace looptest
