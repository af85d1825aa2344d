// conveyor's P2P port written with its section and key in various letter cases, in both line
// forms, and with two lines of one key: the port that every reader of conveyor's settings file
// (conveyor itself, the console's upload-port writer, wallpass, the strict number reader) must
// take from each. Each reader's test runs the whole table.
#pragma once

#include <cstdint>

namespace kxtest {

struct Port_Spelling {
  const char* what;
  const char* content;  // the whole settings file
  std::uint16_t port;   // what every reader takes; 8080 is the default
  bool imports;         // false: the importer refuses the file, so nothing of it is read
};

inline constexpr Port_Spelling port_spellings[] = {
    {"as shipped", "[P2P_Server]\n\"port\"=dword:00002328\n", 9000, true},
    {"section and key in lower case", "[p2p_server]\n\"Port\"=dword:00002328\n", 9000, true},
    {"all upper case", "[P2P_SERVER]\n\"PORT\"=dword:00002328\n", 9000, true},
    {"mixed case, CR LF", "[p2P_sERVER]\r\n\"pOrT\"=dword:00002328\r\n", 9000, true},
    {"older form, key capitalised", "[p2p_server]\nPort=#9000\n", 9000, true},
    {"older form, upper case", "[P2P_SERVER]\nPORT=#9000\n", 9000, true},
    {"after another section", "[stats]\n\"session_stat\"=dword:00000001\n[P2p_Server]\nport=#9000\n", 9000, true},
    {"a later spelling replaces an earlier", "[P2P_Server]\n\"port\"=dword:00000050\n\"Port\"=dword:00002328\n",
     9000, true},
    {"a later form and spelling replaces an earlier", "[P2P_Server]\n\"PORT\"=dword:00000050\nport=#9000\n", 9000,
     true},
    {"a later number that is not whole wins", "[p2p_server]\n\"port\"=dword:00002328\n\"PORT\"=dword:1f91x\n", 8080,
     true},
    {"a later whole number wins", "[p2p_server]\n\"Port\"=dword:1f91x\n\"port\"=dword:00002328\n", 9000, true},
    {"a later text unsets the number", "[P2P_Server]\n\"port\"=dword:00002328\n\"Port\"=\"9001\"\n", 8080, true},
    {"the number's own word is not a name: DWORD is a text", "[P2P_Server]\n\"port\"=DWORD:00002328\n", 8080, true},
    {"not a whole number in another case", "[p2p_server]\n\"Port\"=dword:1f91x\n", 8080, true},
    {"out of range in another case", "[p2p_server]\nPORT=#65536\n", 8080, true},
    {"the port of another section", "[Stats]\n\"Port\"=dword:00002328\n", 8080, true},
    {"one section spelled twice", "[P2P_Server]\n\"port\"=dword:00002328\n[p2p_server]\n\"port\"=dword:00002329\n",
     8080, false},
};

}  // namespace kxtest
