/*
 * Ties a handler to a proactor's descriptor for as long as the binding is open. A non-null
 * descriptor_ is what marks it open, so cancel and close do nothing without one, and close can be
 * repeated.
 */
#include "platform/proactor/binding.h"

#include "platform/proactor/proactor.h"

#include <cerrno>

namespace proactor {

Proactor* resolve_proactor(Handler& handler, Proactor* given) {
  if (given) return given;
  if (handler.proactor()) return handler.proactor();
  return Proactor::instance();
}

int Binding::open(Handler& handler, ACE_HANDLE handle, const void* completion_key, Proactor* proactor) {
  close();
  if (handle == ACE_INVALID_HANDLE) handle = handler.handle();
  Proactor* p = resolve_proactor(handler, proactor);
  Descriptor* d = p->attach(handle);
  // The members are set only after the attach succeeded, so a failed open leaves the binding
  // closed.
  if (!d) return -1;
  proactor_ = p;
  descriptor_ = d;
  // A slot already taken by another binding's write is left alone; close likewise clears only its
  // own.
  if (kept_ && writes_ && !d->kept_write) d->kept_write = kept_;
  link_ = handler.link();
  handle_ = handle;
  completion_key_ = completion_key;
  return 0;
}

int Binding::cancel() {
  if (!descriptor_) return 0;
  proactor_->cancel(descriptor_, this, ECANCELED);
  return 0;
}

void Binding::close() {
  if (!descriptor_) return;
  cancel();
  // Cancelled, an outstanding kept operation waits for delivery; a copy waits in its place.
  if (kept_ && kept_->in_use()) proactor_->move_out(*kept_);
  if (descriptor_->kept_write == kept_) descriptor_->kept_write = nullptr;
  proactor_->detach(descriptor_);
  descriptor_ = nullptr;
}

int Binding::not_open() {
  errno = EBADF;
  return -1;
}

}  // namespace proactor
