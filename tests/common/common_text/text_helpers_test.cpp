/*
 * Pins down the edge behaviour of the text helpers: empty and null input, case folding limited to
 * ASCII, path separators, bounded copying, splitting and number overflow. The tests are
 * independent of each other, and those with tables run each row through the same checks.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Pieces = std::vector<std::string>;

TEST(TextHelpers, ReplaceAllNeverRescansInsertedText) {
  struct Case {
    std::string text, from, to, expected;
    int count;
  };
  // In the first row each inserted "aa" contains the searched "a", so searching the inserted text
  // again would never end; three replacements give six letters. An empty search text matches
  // nothing and counts 0.
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa", 3},
      {"D:\\movies\\a.rmvb", "\\", "/", "D:/movies/a.rmvb", 2},
      {"abcabc", "bc", "", "aa", 2},
      {"abc", "x", "y", "abc", 0},
      {"abc", "", "y", "abc", 0},
      {"", "a", "b", "", 0},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(replace_all(text, c.from, c.to), c.count) << c.text;
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(TextHelpers, CaseMappingAndTrimming) {
  EXPECT_EQ(to_lower_ascii("AbC-Z\xC3\x84"), "abc-z\xC3\x84");  // bytes above 0x7F untouched
  // Spaces, tabs, carriage returns and line feeds are cut at both ends, while inner spaces stay. A
  // vertical tab is kept, unlike what isspace would suggest.
  const std::pair<std::string, std::string> trims[] = {
      {"  a b \t\r\n", "a b"}, {"\t\n", ""}, {"", ""}, {"x", "x"}, {"\va\v", "\va\v"},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(trim(in), out) << in;
}

TEST(TextHelpers, SuffixTests) {
  struct Case {
    const char* text;
    const char* suffix;
    bool exact, nocase;
  };
  // A suffix longer than the text, such as ".rm" for "rm", is no match, and neither is a null on
  // either side. An empty suffix matches.
  const Case cases[] = {
      {"movie.RMVB", ".rmvb", false, true},
      {"movie.rmvb", ".rmvb", true, true},
      {"rm", ".rm", false, false},
      {"a.rm", "", true, true},
      {nullptr, ".rm", false, false},
      {"a.rm", nullptr, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ends_with(c.text, c.suffix), c.exact) << (c.text ? c.text : "null");
    EXPECT_EQ(ends_with_nocase(c.text, c.suffix), c.nocase) << (c.text ? c.text : "null");
  }
  EXPECT_TRUE(ends_with_nocase(std::string("X.WMV"), ".wmv"));
}

TEST(TextHelpers, ParentPathIsByteExactAndNeedsASeparator) {
  struct Case {
    const char* parent;
    const char* child;
    bool expected;
  };
  // The parent must be followed by '/' in the child, or end in one itself: in
  // "/media/movies2/a.rm" a '2' follows, so the match fails. A path is not its own parent.
  const Case cases[] = {
      {"/media/movies", "/media/movies/a.rm", true},
      {"/media/movies", "/media/movies/sub/b.rm", true},
      {"/media/movies/", "/media/movies/a.rm", true},
      {"/", "/media", true},
      {"/media/movies", "/media/movies2/a.rm", false},  // sibling sharing the prefix
      {"/media/movies", "/media/movies", false},
      {"/media/Movies", "/media/movies/a.rm", false},   // Linux paths are case-sensitive
      {"/media/movies", "/media/movies\\a.rm", false},  // '\' is a name character here
      {"", "/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_parent_path(c.parent, c.child), c.expected) << c.parent << " " << c.child;
}

TEST(TextHelpers, CopyBoundedStopsAfterNulOrN) {
  char out[8];
  std::memset(out, 'z', sizeof out);
  copy_bounded(out, "ab", 6);
  // Unlike strncpy, the copy ends with the NUL at index 2, so index 3 keeps its 'z' despite the
  // limit of 6. The explicit length lets the comparison see past the NUL.
  EXPECT_EQ(std::string(out, 4), std::string("ab\0z", 4));  // no padding after the NUL
  std::memset(out, 'z', sizeof out);
  // The limit of 3 is used up by characters, so no NUL is written; a caller that needs one has to
  // add it.
  EXPECT_EQ(copy_bounded(out, "abcdef", 3), out);
  EXPECT_EQ(std::string(out, 4), "abcz");  // unterminated
}

TEST(TextHelpers, Splitting) {
  struct Case {
    std::string text;
    Pieces tokens;  // split_tokens with ";|"
    Pieces pieces;  // split_by with ';'
  };
  // split_tokens takes each character of ";|" as a separator and drops empty tokens. split_by
  // keeps empty pieces except one after the last separator: "a;;b;" gives "a", "" and "b", and ";"
  // gives a single empty piece.
  const Case cases[] = {
      {"a;;b;", {"a", "b"}, {"a", "", "b"}},
      {"a;", {"a"}, {"a"}},
      {";a", {"a"}, {"", "a"}},
      {"", {}, {}},
      {";", {}, {""}},
      {"|x|y||z|", {"x", "y", "z"}, {"|x|y||z|"}},
  };
  for (const Case& c : cases) {
    // The old entries show that both helpers clear the output before filling it.
    Pieces tokens{"stale"}, pieces{"stale"};
    // Returns 0 however many tokens were found, whereas split_by returns the number of pieces.
    EXPECT_EQ(split_tokens(c.text, ";|", tokens), 0);
    EXPECT_EQ(tokens, c.tokens) << c.text;
    EXPECT_EQ(split_by(c.text, ';', pieces), static_cast<int>(c.pieces.size()));
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
}

TEST(TextHelpers, NocaseOrderFoldsOnlyAsciiLetters) {
  // Neither being less than the other makes the two spellings equivalent, so an ordered container
  // using this comparison treats them as one key.
  EXPECT_FALSE(less_nocase("Seedhost.CDN", "seedhost.cdn"));
  EXPECT_FALSE(less_nocase("seedhost.cdn", "Seedhost.CDN"));
  // In plain byte order 'B' (0x42) would come before 'a' (0x61); folding reverses that.
  EXPECT_TRUE(less_nocase("a", "B"));
  EXPECT_TRUE(less_nocase("B", "c"));
  EXPECT_TRUE(less_nocase("a_", "aa"));    // '_' (0x5F) sorts before 'a' once letters are folded
  EXPECT_TRUE(less_nocase("ab", "abc"));
  EXPECT_TRUE(less_nocase("z", "\xC3"));   // bytes compare unsigned
}

TEST(TextHelpers, UrlHost) {
  // The host comes back in lower case and without its port. Both a scheme and a slash after the
  // host are needed; lacking either, the result is empty.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP://WWW.Example.COM:8080/path", "www.example.com"},
      {"http://www.example.com/", "www.example.com"},
      {"http://www.example.com", ""},
      {"www.example.com/x", ""},
      {"http://", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(get_url_host(url), host) << url;
}

TEST(TextHelpers, LeadingInt64SaturatesInsteadOfOverflowing) {
  // Leading blanks and a sign are accepted, and parsing stops at the first other character, so "
  // \t+42x" gives 42. 9223372036854775808 is one above the maximum and is clamped, while its
  // negative is exactly INT64_MIN. Text without digits gives 0.
  struct Case {
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {" \t+42x", 42},
      {"-1099511627776", -(std::int64_t{1} << 40)},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"99999999999999999999", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-99999999999999999999", INT64_MIN},
      {"abc", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_leading_int64(c.text), c.expected) << c.text;
}
