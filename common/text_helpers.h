// Text helpers of the publish service: replacing, case mapping, trimming, suffix and path-prefix
// tests, bounded copy, splitting, the case-insensitive key order of the key=value files and the
// host part of a URL. Stateless; safe on any thread. Text is bytes (UTF-8 on Linux); only the
// ASCII letters are ever case-mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Replaces every occurrence of `from` in `text`, left to right; inserted text is never searched
// again. Returns the number of replacements (0 for an empty `from`).
int replace_all(std::string& text, std::string_view from, std::string_view to);

// 'A'..'Z' become 'a'..'z'; every other byte is copied unchanged.
std::string to_lower_ascii(std::string_view text);

// Drops the characters " \t\r\n" at both ends.
std::string trim(std::string_view text);

// Suffix tests; the pointer forms give false for a null text or suffix.
bool ends_with_nocase(std::string_view text, std::string_view suffix);
bool ends_with_nocase(const char* text, const char* suffix);
bool ends_with(std::string_view text, std::string_view suffix);
bool ends_with(const char* text, const char* suffix);

// True when `child` lies below the directory `parent`: the child is longer, begins with the
// parent, and continues with '/' (or the parent itself ends in '/'). Paths compare byte-exactly.
bool is_parent_path(std::string_view parent, std::string_view child);

// Copies bytes until n are copied or a NUL has been copied (no padding). A source of n or more
// bytes leaves the destination unterminated. Returns the destination.
char* copy_bounded(char* destination, const char* source, std::size_t n);

// Clears `tokens` and appends every maximal run of characters of `text` that are not in
// `delimiters`; empty tokens never appear. Returns 0.
int split_tokens(std::string_view text, std::string_view delimiters, std::vector<std::string>& tokens);

// Clears `pieces`; each separator ends a piece (empty pieces between separators stay); the text
// after the last separator is a piece only when it is not empty. Returns the number of pieces.
int split_by(std::string_view text, char separator, std::vector<std::string>& pieces);

// C atoll's rules (leading white space, optional sign, decimal digits up to the first other
// character; 0 without digits), saturating at the int64 range instead of overflowing.
std::int64_t parse_leading_int64(std::string_view text);

// Byte order after mapping 'A'..'Z' to 'a'..'z': the key order of the key=value files.
int compare_nocase(std::string_view a, std::string_view b);
bool less_nocase(std::string_view a, std::string_view b);

// The lower-cased host of "scheme://host[:port]/..."; empty when there is no "://" or when
// nothing (neither ':' nor '/') follows the host.
std::string get_url_host(std::string_view url);
