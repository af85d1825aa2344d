// The two process-wide sets of prototype bodiless commands that the publish service keeps.
// Start-up switches the second set to the extended frame; nothing else uses them.
#pragma once

#include "tessera/listeners/p2p/p2p_command_negligible.h"

struct P2PCommandPrototypes {
  P2PCommandCancel cancel;
  P2PCommandNegligible not_interested{"NOTINTERESTED", P2PCommandNegligible::k_not_interested};
  P2PCommandNegligible keep_alive{"KEEPALIVE", P2PCommandNegligible::k_keep_alive};
  P2PCommandNegligible unknown{"UNKNOWN", P2PCommandNegligible::k_unknown};

  void set_extended_frame(bool on) {
    for (P2PCommand* c : {static_cast<P2PCommand*>(&cancel), static_cast<P2PCommand*>(&not_interested),
                          static_cast<P2PCommand*>(&keep_alive), static_cast<P2PCommand*>(&unknown)}) {
      c->set_extended_frame(on);
    }
  }
};

// Built on first use, so no logger is touched during static construction.
P2PCommandPrototypes& p2p_plain_prototypes();
P2PCommandPrototypes& p2p_extended_prototypes();
