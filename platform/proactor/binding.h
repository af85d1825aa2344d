// What a socket operation object (stream, datagram writer) holds: its handler, its proactor and
// its attachment to the descriptor. The binding is the owner its operations are cancelled by.
#pragma once

#include "platform/proactor/descriptor.h"
#include "platform/proactor/handler.h"
#include "platform/proactor/proactor.h"

#include <memory>

namespace proactor {

class Proactor;

// The proactor an operation of handler runs on: the given one, else the handler's, else the
// process-wide one.
Proactor* resolve_proactor(Handler& handler, Proactor* given);

class Binding {
 public:
  // kept: the operation its owner keeps for its calls (none when it has none); an outstanding one
  // is moved out of the owner's way when the binding closes. writes: kept is a write.
  explicit Binding(Io_Op* kept = nullptr, bool writes = false) : kept_(kept), writes_(writes) {}
  ~Binding() { close(); }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  // handle invalid: the handler's handle. Re-opening closes the previous binding first.
  int open(Handler& handler, ACE_HANDLE handle, const void* completion_key, Proactor* proactor);
  // Outstanding operations complete with ECANCELED; the binding stays open.
  int cancel();
  // cancel, then detach from the descriptor.
  void close();
  // The loop has op from here on (a kept one until it hands it back); -1 with errno when not
  // open or the descriptor is gone, and op stays the caller's.
  int start(Io_Op& op, bool write_side) {
    if (!descriptor_) return not_open();
    return proactor_->start(descriptor_, op, write_side);
  }

  bool is_open() const { return descriptor_ != nullptr; }
  Proactor* proactor() const { return proactor_; }
  ACE_HANDLE handle() const { return handle_; }
  const void* completion_key() const { return completion_key_; }
  const std::shared_ptr<Handler_Link>& link() const { return link_; }

 private:
  static int not_open();  // -1 with EBADF

  Proactor* proactor_ = nullptr;
  Descriptor* descriptor_ = nullptr;
  std::shared_ptr<Handler_Link> link_;
  ACE_HANDLE handle_ = ACE_INVALID_HANDLE;
  const void* completion_key_ = nullptr;
  Io_Op* kept_;
  bool writes_;
};

}  // namespace proactor
