/*
 * Ties a handler to a shared link that can outlive it, and runs the fixed sequence that hands a
 * new socket to a service handler.
 */
#include "platform/proactor/handler.h"

#include <sys/socket.h>

namespace proactor {

Handler::Handler(Proactor* proactor)
    : proactor_(proactor), link_(std::make_shared<Handler_Link>(Handler_Link{this})) {}

// Operations that still hold the link then find null instead of a dangling pointer.
Handler::~Handler() { link_->handler = nullptr; }

ACE_INET_Addr local_address_of(ACE_HANDLE socket) {
  ACE_INET_Addr local;
  sockaddr_storage name{};
  socklen_t len = sizeof name;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&name), &len) == 0) local.set_addr(&name, static_cast<int>(len));
  return local;
}

void open_service_handler(Service_Handler& handler, Proactor* proactor, ACE_HANDLE socket, bool pass_addresses,
                          const ACE_INET_Addr& remote, const ACE_INET_Addr& local, const void* act,
                          ACE_Message_Block& empty_block) {
  handler.proactor(proactor);
  handler.handle(socket);
  if (pass_addresses) handler.addresses(remote, local);
  handler.act(act);
  // Puts both pointers back at the block's start, so that open sees no bytes from an earlier use.
  empty_block.reset();
  handler.open(socket, empty_block);
}

}  // namespace proactor
