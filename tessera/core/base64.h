// Base64 encoder with the standard alphabet and '=' padding, no line breaks.
#pragma once

#include <cstddef>
#include <string>

// Room that base64_encode needs for `length` input bytes, the closing NUL included.
constexpr std::size_t base64_encoded_size(std::size_t length) { return (length + 2) / 3 * 4 + 1; }

// Writes 4 characters for every 3 input bytes and a closing NUL into `out`, which must hold
// base64_encoded_size(length) bytes. Returns the number of characters written (NUL excluded).
std::size_t base64_encode(char* out, const void* in, std::size_t length);

std::string base64_encode(const void* in, std::size_t length);
