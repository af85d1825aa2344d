// The publish service's start-up step for the advert query listener.
#pragma once

#include "platform/proactor/proactor.h"
#include "tessera/listeners/query_acceptor.h"

#include <memory>

class SeedHostApp;

// Listens on any local address at the query port (the upload port + 1) with the idle time-out
// of the main settings; referrals go to the process-wide referral statistics. None, logged,
// when the port cannot be opened: the service then runs without it and reports the advert
// port as not open. `files` must outlive the listener; destroy it after the event loop ends.
std::unique_ptr<Query_Acceptor> open_query_listener(SeedHostApp& app, const Published_File_Lookup& files,
                                                    proactor::Proactor* proactor = nullptr);
