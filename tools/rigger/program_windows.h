// Closing the programs of the product and of its maker before a package changes them.
#pragma once

#include <string>

namespace rigger {

// Rounds of the close loops: a window that ignores the close is given up after this many
// requests, 100 ms apart (nothing else paces the loop: the messages do not wait for an answer).
inline constexpr int close_rounds = 50;

// The desktop client's private message that asks its player windows to quit.
inline constexpr long player_quit_message = 0x5F8;

// Closes the publish platform's windows (upgrade); with the console too (removal): the console
// is looked for once, when no platform window is left.
void close_platform_windows(bool with_console);

// Checks the desktop client and asks its players to quit: 0 "succeed", 1 "cancel" or "".
int quit_desktop_client(std::string& result);

}  // namespace rigger
