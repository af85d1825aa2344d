// Clock and time texts. Times are seconds since 1970 (UTC); a time of 0 means now. Texts use
// local time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// Seconds since 1970 times 1000: a millisecond clock that steps once a second.
std::int64_t now_ms();

// Writes "YYYYMMDD hh:mm:ss" and a NUL (18 bytes); false, writing nothing, for a null buffer
// or one of fewer than 18 bytes.
bool now_text(char* buffer, std::size_t size, std::time_t time = 0);
// "hhmmss".
std::string time_text_hms(std::time_t time = 0);
// "YYYYMMDD" of today.
std::string date_text();
