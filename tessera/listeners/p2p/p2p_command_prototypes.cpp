/*
 * Each function's local static is one lasting set, so a flag change reaches later callers.
 */
#include "tessera/listeners/p2p/p2p_command_prototypes.h"

P2PCommandPrototypes& p2p_plain_prototypes() {
  static P2PCommandPrototypes set;
  return set;
}

P2PCommandPrototypes& p2p_extended_prototypes() {
  static P2PCommandPrototypes set;
  return set;
}
