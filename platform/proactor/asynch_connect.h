// Outgoing TCP connections: Asynch_Connect completes through handle_connect; Asynch_Connector
// turns a completed connection into a new Service_Handler.
#pragma once

#include "platform/proactor/asynch_result.h"
#include "platform/proactor/handler.h"

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <ace/Time_Value.h>

#include <memory>
#include <set>

namespace proactor {

class Proactor;
class Connect_Op;

class Asynch_Connect {
 public:
  using Result = Connect_Result;

  Asynch_Connect() = default;
  // Cancels outstanding connects.
  ~Asynch_Connect();
  Asynch_Connect(const Asynch_Connect&) = delete;
  Asynch_Connect& operator=(const Asynch_Connect&) = delete;

  int open(Handler& handler, const void* completion_key = nullptr, Proactor* proactor = nullptr);
  // Connects to remote from local (bound only when it is not the any address, with
  // SO_REUSEADDR when reuse_addr). connect_handle invalid: a new socket. A timeout above zero
  // ends a connect still pending then with ETIMEDOUT. A refused or unreachable peer completes
  // with its error; -1 with errno only when no connect could be begun (socket, bind).
  int connect(ACE_HANDLE connect_handle, const ACE_INET_Addr& remote, const ACE_INET_Addr& local,
              int reuse_addr, const void* act = nullptr, const ACE_Time_Value& timeout = ACE_Time_Value::zero);
  // Pending connects complete with ECANCELED (their sockets closed).
  int cancel();
  Proactor* proactor() const { return proactor_; }

 private:
  friend class Connect_Op;

  Proactor* proactor_ = nullptr;
  std::shared_ptr<Handler_Link> link_;
  const void* completion_key_ = nullptr;
  std::set<Connect_Op*> pending_;  // connects waiting for the socket, for cancel
};

class Connector_Base : public Handler {
 public:
  // pass_addresses: call addresses(remote, local) on the handler before open.
  // validate_new_connection: ask validate_connection first, also for a failed connect.
  int open(bool pass_addresses = false, Proactor* proactor = nullptr, bool validate_new_connection = true);
  int connect(const ACE_INET_Addr& remote, const ACE_INET_Addr& local = ACE_INET_Addr(), int reuse_addr = 1,
              const void* act = nullptr, const ACE_Time_Value& timeout = ACE_Time_Value::zero);
  int cancel() { return connect_.cancel(); }

  // Validates, makes the handler and opens it on the new socket; on failure nothing more.
  void handle_connect(const Connect_Result& result) override;
  // 0 admits the connection, anything else closes it.
  virtual int validate_connection(const Connect_Result& result, const ACE_INET_Addr& remote,
                                  const ACE_INET_Addr& local);

 protected:
  virtual Service_Handler* make_service_handler() = 0;

 private:
  Asynch_Connect connect_;
  bool pass_addresses_ = false;
  bool validate_ = true;
  ACE_Message_Block empty_block_;  // what open() gets: no data is read for handlers
};

template <class HANDLER>
class Asynch_Connector : public Connector_Base {
 protected:
  // The handler of a new connection; none closes it.
  virtual HANDLER* make_handler() { return new HANDLER; }

 private:
  Service_Handler* make_service_handler() final { return make_handler(); }
};

}  // namespace proactor
