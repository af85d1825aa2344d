// The operations of the stream classes. A stream keeps one operation of its kind, which serves
// each call made while it is not outstanding, so that a session reading or writing message
// after message makes no operation object per message; a call made while it is outstanding
// gets one of its own.
#pragma once

#include "platform/proactor/asynch_result.h"
#include "platform/proactor/binding.h"
#include "platform/proactor/descriptor.h"
#include "platform/proactor/handler.h"

#include <ace/Message_Block.h>

#include <cstddef>

namespace proactor {

inline void hand_to(Handler& h, const Read_Stream_Result& r) { h.handle_read_stream(r); }
inline void hand_to(Handler& h, const Write_Stream_Result& r) { h.handle_write_stream(r); }

// What the two stream operations share: where their result lives and how it is delivered.
template <class Result>
class Stream_Op : public Io_Op, public Result {
 public:
  void fail(int error) override { this->error_ = error; }
  // The loop delivers through deliver() below, which hands the handler a copy; this in-place
  // form is what every completion must have.
  void complete() override {
    if (Handler* h = handler()) hand_to(*h, *this);
  }
  void prefetch() const override {
    Io_Op::prefetch();
    __builtin_prefetch(io_block_, 1);
  }
  void prefetch_handler() const override {
    Io_Op::prefetch_handler();
    if (handler_alive()) __builtin_prefetch(io_block_->data_block());  // the blocks may have gone with it
  }
  // A kept operation is bound to its stream's handler and descriptor while the stream is open.
  void keep_for(const Binding& b) {
    Io_Op::keep_for(b.link(), &b);
    this->handle_ = b.handle();
    this->completion_key_ = b.completion_key();
  }

 protected:
  Stream_Op() : Result(ACE_INVALID_HANDLE, nullptr, nullptr) {}  // kept
  Stream_Op(const Binding& b, const void* act) : Io_Op(b.link(), &b), Result(b.handle(), act, b.completion_key()) {}
  Stream_Op(const Stream_Op& kept) : Io_Op(kept), Result(kept), io_block_(kept.io_block_) {}

  void restart(ACE_Message_Block& mb, const void* act) {
    this->message_block_ = &mb;
    io_block_ = &mb;
    this->act_ = act;
    this->bytes_transferred_ = 0;
    this->error_ = 0;
  }

  ACE_Message_Block* io_block_ = nullptr;  // where the next transfer starts

 private:
  // The handler gets a copy of the result: the operation is back with its stream before the
  // handler runs, so that the handler can start the next call on it at once.
  void deliver() override {
    Handler* h = handler();
    Result result(*this);
    release();
    if (h) hand_to(*h, result);
  }
};

class Read_Op final : public Stream_Op<Read_Stream_Result> {
 public:
  Read_Op() = default;
  Read_Op(const Binding& b, ACE_Message_Block& mb, std::size_t n, const void* act) : Stream_Op(b, act) {
    start_with(mb, n, act);
  }
  void start_with(ACE_Message_Block& mb, std::size_t n, const void* act) {
    restart(mb, act);
    bytes_to_read_ = n;
  }

  Io_Status perform(int fd) override;

 private:
  Read_Op(const Read_Op& kept) : Stream_Op(kept) {}
  Io_Op* moved_out() const override { return new Read_Op(*this); }
};

class Write_Op final : public Stream_Op<Write_Stream_Result> {
 public:
  Write_Op() = default;
  Write_Op(const Binding& b, ACE_Message_Block& mb, std::size_t n, const void* act) : Stream_Op(b, act) {
    start_with(mb, n, act);
  }
  void start_with(ACE_Message_Block& mb, std::size_t n, const void* act) {
    restart(mb, act);
    bytes_to_write_ = n;
  }

  Io_Status perform(int fd) override;  // io_block_ is the first block with bytes still to send

 private:
  Write_Op(const Write_Op& kept) : Stream_Op(kept) {}
  Io_Op* moved_out() const override { return new Write_Op(*this); }
};

}  // namespace proactor
