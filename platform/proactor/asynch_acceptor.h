// Listens on an address and hands every accepted connection to a new Service_Handler.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_result.h"
#include "platform/proactor/binding.h"
#include "platform/proactor/handler.h"

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>

#include <cstddef>

namespace proactor {

class Proactor;

class Acceptor_Base : public Handler {
 public:
  Acceptor_Base() = default;
  // Stops accepting and closes the listening socket.
  ~Acceptor_Base() override;

  // Binds and listens on address (all local addresses when it is the any address).
  // - bytes_to_read: must be 0; handlers read their own first bytes.
  // - pass_addresses: call addresses(remote, local) on each handler before open.
  // - reuse_addr: SO_REUSEADDR on the listening socket.
  // - validate_new_connection: ask validate_connection before making a handler.
  // - reissue_accept: keep accepting; when 0, accept number_of_initial_accepts connections only.
  // - number_of_initial_accepts: accepts outstanding at once, -1 for the backlog; each turn of
  //   the loop takes at most that many connections off the backlog (at most 64).
  // 0, or -1 with errno (for one, EADDRINUSE).
  int open(const ACE_INET_Addr& address, std::size_t bytes_to_read = 0, bool pass_addresses = false,
           int backlog = 5, int reuse_addr = 1, Proactor* proactor = nullptr, bool validate_new_connection = false,
           int reissue_accept = 1, int number_of_initial_accepts = -1);
  // Stops accepting; outstanding accepts complete with ECANCELED. The socket stays open.
  int cancel();
  ACE_HANDLE get_handle() const { return listen_handle_; }

  // 0 admits the connection, anything else closes it at once.
  virtual int validate_connection(const Accept_Result& result, const ACE_INET_Addr& remote,
                                  const ACE_INET_Addr& local);
  void handle_accept(const Accept_Result& result) override;

  // Used by the accept operations: a resource (descriptors, memory) ran out.
  void note_starved(int error);
  void note_fed() { starved_ = false; }

 protected:
  virtual Service_Handler* make_service_handler() = 0;

 private:
  KX_CLASS_LOGGER("Asynch_Acceptor")
  int issue_accept();

  Binding binding_;
  ACE_HANDLE listen_handle_ = ACE_INVALID_HANDLE;
  bool pass_addresses_ = false;
  bool validate_ = false;
  bool reissue_ = true;
  bool starved_ = false;                 // said once per spell of EMFILE and the like
  ACE_Message_Block empty_block_;        // what open() gets: no data is read for handlers
};

template <class HANDLER>
class Asynch_Acceptor : public Acceptor_Base {
 protected:
  // A handler for the next connection; none closes it. Owned by whoever the handler says
  // (sessions usually delete themselves).
  virtual HANDLER* make_handler() { return new HANDLER; }

 private:
  Service_Handler* make_service_handler() final { return make_handler(); }
};

}  // namespace proactor
