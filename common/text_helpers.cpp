/*
 * Works on raw bytes without any locale, so results do not depend on the process's language
 * settings. The case-insensitive functions all map letters through lower_ascii, and compare_nocase
 * carries both less_nocase and the case-insensitive suffix test. The pointer overloads only check
 * for null and then hand over to the string_view ones. The splitters replace what their output
 * vector held before.
 */
#include "common/text_helpers.h"

namespace {

constexpr std::string_view k_trimmed = " \t\r\n";

unsigned char lower_ascii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

int replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return 0;
  int count = 0;
  std::size_t at = text.find(from);
  while (at != std::string::npos) {
    text.replace(at, from.size(), to);
    ++count;
    // The search goes on behind the inserted text. Replacing "a" by "aa" in "aa" finds matches at
    // 0 and 2 and ends with "aaaa" and a count of 2; searching again from the match itself would
    // never end.
    at = text.find(from, at + to.size());
  }
  return count;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(lower_ascii(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(k_trimmed);
  // Empty text and text made only of trimmed characters end here, so the last search below always
  // finds a character.
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(k_trimmed);
  return std::string(text.substr(first, last - first + 1));
}

bool ends_with_nocase(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  return compare_nocase(text.substr(text.size() - suffix.size()), suffix) == 0;
}

bool ends_with_nocase(const char* text, const char* suffix) {
  if (text == nullptr || suffix == nullptr) return false;
  return ends_with_nocase(std::string_view(text), std::string_view(suffix));
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return suffix.size() <= text.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool ends_with(const char* text, const char* suffix) {
  if (text == nullptr || suffix == nullptr) return false;
  return ends_with(std::string_view(text), std::string_view(suffix));
}

bool is_parent_path(std::string_view parent, std::string_view child) {
  // Equal paths are refused, and the longer child makes the index child[parent.size()] below
  // valid.
  if (parent.empty() || parent.size() >= child.size()) return false;
  if (child.substr(0, parent.size()) != parent) return false;
  // The separator test keeps "/a/b" from being taken as the parent of "/a/bc": the child's
  // character at index 4 is 'c', not '/'.
  return parent.back() == '/' || child[parent.size()] == '/';
}

char* copy_bounded(char* destination, const char* source, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // The source is read no further than its NUL or n bytes, so it needs no terminator when it
    // holds at least n.
    destination[i] = source[i];
    if (source[i] == '\0') break;
  }
  return destination;
}

int split_tokens(std::string_view text, std::string_view delimiters, std::vector<std::string>& tokens) {
  tokens.clear();
  std::size_t start = text.find_first_not_of(delimiters);
  // Start always stands on the first character of a token here. With the delimiter ",", the text
  // ",,a,b," gives "a" and "b", and the search after "b" finds nothing more.
  while (start != std::string_view::npos) {
    std::size_t end = text.find_first_of(delimiters, start);
    tokens.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = text.find_first_not_of(delimiters, end);
  }
  return 0;
}

int split_by(std::string_view text, char separator, std::vector<std::string>& pieces) {
  pieces.clear();
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  // "a,,b," gives "a", "" and "b": the last comma has ended "b" and leaves no text behind it.
  // Without that comma the result is the same, with "b" added here.
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return static_cast<int>(pieces.size());
}

int compare_nocase(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Going through unsigned char makes bytes above 127 positive, so UTF-8 text sorts after ASCII
    // whether or not the platform's char is signed.
    int ca = lower_ascii(static_cast<unsigned char>(a[i]));
    int cb = lower_ascii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  if (a.size() == b.size()) return 0;
  // With an equal common part the shorter text comes first: "ab" before "ABC".
  return a.size() < b.size() ? -1 : 1;
}

bool less_nocase(std::string_view a, std::string_view b) { return compare_nocase(a, b) < 0; }

std::string get_url_host(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  std::size_t host_end = rest.find_first_of(":/");
  if (host_end == std::string_view::npos) return {};
  return to_lower_ascii(rest.substr(0, host_end));
}

std::int64_t parse_leading_int64(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // The index moves past either sign; only '-' sets the flag.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The magnitude stops at 2^63, one above the largest value: enough for both signs.
  const std::uint64_t limit = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    // The test is made before multiplying, so the product cannot overflow. At 922337203685477580 a
    // digit 8 still fits and gives exactly 2^63, while a digit 9 goes to the limit. Once there,
    // further digits leave it unchanged.
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  // A magnitude of 2^63 does not fit the signed type, so it is answered before the cast; with a
  // minus sign it is INT64_MIN exactly.
  if (negative) return magnitude >= limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return magnitude >= limit ? INT64_MAX : static_cast<std::int64_t>(magnitude);
}
