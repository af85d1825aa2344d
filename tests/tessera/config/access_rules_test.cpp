#include "tessera/core/auth_domain_list.h"
#include "tessera/core/ip_filter.h"
#include "common/socket_helpers.h"

#include <gtest/gtest.h>

namespace {

std::uint32_t ip(const char* text) { return ip_from_string(text); }

}  // namespace

// Ranges hold network-order addresses; the decision must follow address order. 10.0.1.0 lies
// above 10.0.0.255 although, read as a little-endian integer, it is the smaller number.
TEST(IP_Filter, FirstRangeHoldingTheAddressDecides) {
  IP_Filter filter;
  filter.set({{ip("10.0.0.0"), ip("10.0.0.255"), 0},
              {ip("10.0.0.0"), ip("10.255.255.255"), 1},
              {ip("192.168.1.10"), ip("192.168.1.10"), -3}},
             0);
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"10.0.0.0", false},       {"10.0.0.255", false},     {"10.0.1.0", true},
      {"10.1.0.0", true},        {"10.255.255.255", true},  {"11.0.0.0", false},
      {"9.255.255.255", false},  {"10.0.0.128", false},     {"192.168.1.10", false},
      {"192.168.1.9", false},    {"192.168.1.11", false},
  };
  for (const auto& c : cases) EXPECT_EQ(filter.allows(ip(c.address)), c.allowed) << c.address;
}

TEST(IP_Filter, DefaultType) {
  IP_Filter filter;
  EXPECT_TRUE(filter.allows(ip("8.8.8.8"))) << "a new filter allows";
  filter.set({}, 0);
  EXPECT_FALSE(filter.allows(ip("8.8.8.8")));
  filter.set({{ip("8.8.8.8"), ip("8.8.8.8"), 1}}, -1);
  EXPECT_EQ(filter.default_type(), 1) << "-1 keeps the default type at 1";
  EXPECT_TRUE(filter.allows(ip("1.1.1.1")));
  ASSERT_EQ(filter.ranges().size(), 1u);
  filter.set({}, 5);
  EXPECT_TRUE(filter.ranges().empty()) << "set replaces the ranges";
}

TEST(Auth_Domain_List, FirstDomainInByteOrderCoveringTheHostDecides) {
  Auth_Domain_List list;
  list.set({{"aaa.com", 0}, {"bbb.com", 1}, {"Mixed.Org", 0}});  // default 1
  struct Case {
    const char* referer;
    bool allowed;
  } cases[] = {
      {"http://www.bbb.com/page.html", true},
      {"http://www.aaa.com/page.html", false},
      {"http://aaa.com.bbb.com/", true},           // a host below bbb.com, not below aaa.com
      {"http://x.aaa.com.bbb.com/", true},
      {"http://WWW.AAA.COM/page", false},          // no escape by letter case
      {"https://mixed.org/", false},               // nor by the case of the rule
      {"http://www.aaa.com:8080/x", false},
      {"http://user@www.aaa.com/", false},
      {"http://www.aaa.com@elsewhere.net/", true},  // the host is elsewhere.net
      {"http://other.net/?from=aaa.com", true},     // a rule's domain in the query is no host
      {"http://other.net/aaa.com/", true},
      {"www.aaa.com/page", false},                  // no scheme: the text up to the path
      {"http://other.net", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(list.allows(c.referer), c.allowed) << c.referer;
}

// A trusted domain admits its own host and the hosts below it, never a host that merely holds
// its text.
TEST(Auth_Domain_List, ADomainMatchesOnlyAtALabelBoundary) {
  Auth_Domain_List list;
  list.set({{"default", 0}, {"trusted.com", 1}});
  struct Case {
    const char* referer;
    bool allowed;
  } cases[] = {
      {"http://trusted.com/page", true},
      {"http://a.trusted.com/page", true},
      {"http://TRUSTED.COM/page", true},
      {"http://trusted.com.evil.net/page", false},
      {"http://eviltrusted.com/page", false},
      {"http://trusted.co/page", false},
      {"http://com/page", false},
  };
  for (const auto& c : cases) EXPECT_EQ(list.allows(c.referer), c.allowed) << c.referer;
  list.set({{"default", 1}, {"Trusted.Com", 0}});
  EXPECT_FALSE(list.allows("http://a.trusted.com/")) << "a rule's own case does not matter";
  EXPECT_TRUE(list.allows("http://eviltrusted.com/")) << "\"default\" decides for every other host";
}

TEST(Auth_Domain_List, DefaultEntry) {
  Auth_Domain_List list;
  EXPECT_TRUE(list.allows(""));
  list.set({{"default", 0}, {"good.com", 1}});
  EXPECT_EQ(list.default_type(), 0);
  EXPECT_EQ(list.domains().count("default"), 0u) << "the default entry is no domain rule";
  EXPECT_TRUE(list.allows("http://good.com/"));
  EXPECT_FALSE(list.allows("http://bad.com/"));
  EXPECT_FALSE(list.allows("")) << "an empty referer falls to the default type";
  list.set({{"good.com", 1}});
  EXPECT_EQ(list.default_type(), 1) << "set starts from default type 1";
}

TEST(Auth_Domain_List, RefererHost) {
  struct Case {
    const char* referer;
    const char* host;
  } cases[] = {
      {"http://Www.Site.COM:81/a?b#c", "www.site.com"}, {"https://site.com", "site.com"},
      {"http://a:b@site.com/x", "site.com"},            {"site.com/path", "site.com"},
      {"http://site.com?q=1", "site.com"},              {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Auth_Domain_List::referer_host(c.referer), c.host) << c.referer;
}
