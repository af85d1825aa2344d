// The publish service's start-up and shutdown steps for the transfer link: the hand-off thread
// with the transfer program's address, and the transfer listener with its allowed senders.
#pragma once

#include "platform/proactor/proactor.h"
#include "tessera/core/report_server_address.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/listeners/sendfilec_req_svr_thread.h"
#include "tessera/listeners/transfer_acceptor.h"

#include <memory>
#include <string>

// Makes the process-wide hand-off thread, gives it hauler.ip and hauler.port, marks it running
// and starts it. Shutdown: SendfilecReqSvrThread::delete_instance.
SendfilecReqSvrThread* start_transfer_handoff(const SeedHostApp& app, Transfer_File_Source& files);

// Listens on any local address at transfer_listener.port for orders from 127.0.0.1, the report
// server's current address and transfer_listener.allow.ips. None, logged, when the port cannot
// be opened; the service goes on without it. Destroy it after the event loop ends, and before
// `report_server`.
std::unique_ptr<Transfer_Acceptor> open_transfer_listener(const SeedHostApp& app, const Report_Server_Address& report_server,
                                                          proactor::Proactor* proactor = nullptr);
