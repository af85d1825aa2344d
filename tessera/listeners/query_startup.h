// The publish service's start-up step for the advert query listener.
#pragma once

#include "platform/proactor/proactor.h"
#include "tessera/listeners/query_acceptor.h"

#include <memory>

class SeedHostApp;

// Listens on any local address at the query port (the upload port + 1) with the idle time-out
// of the main settings; answers carry the program's version and referrals go to the
// process-wide referral statistics. None when the port cannot be opened (start-up logs that
// and shows it in the query port status). `files` must outlive the listener; destroy the
// listener after the event loop ends.
std::unique_ptr<Query_Acceptor> open_query_listener(const SeedHostApp& app, const Published_File_Lookup& files,
                                                    proactor::Proactor& loop);
