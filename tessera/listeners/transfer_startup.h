// The publish service's start-up and shutdown steps for the transfer link: the hand-off thread
// with the transfer program's address, and the transfer listener with its allowed senders.
#pragma once

#include "platform/proactor/proactor.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/listeners/sendfilec_req_svr_thread.h"
#include "tessera/listeners/transfer_acceptor.h"

#include <memory>
#include <string>

// Makes the process-wide hand-off thread, gives it hauler.ip and hauler.port, marks it running
// and starts it. Shutdown: SendfilecReqSvrThread::delete_instance.
SendfilecReqSvrThread* start_transfer_handoff(const SeedHostApp& app, Transfer_File_Source& files);

// Listens on any local address at transfer_listener.port for orders from 127.0.0.1,
// `report_server_ip` (dotted, or empty) and transfer_listener.allow.ips. None, logged, when the
// port cannot be opened; the service goes on without it. Destroy it after the event loop ends.
std::unique_ptr<Transfer_Acceptor> open_transfer_listener(const SeedHostApp& app, const std::string& report_server_ip,
                                                          proactor::Proactor* proactor = nullptr);
