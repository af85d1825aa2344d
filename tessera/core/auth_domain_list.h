// The trusted-domain list that the advert query listener consults for a referring page:
// domains with a type each, tried in byte order, the first that is the page's host or one of
// its parent domains decides, else the default type; a type above 0 allows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class Auth_Domain_List {
 public:
  using Domains = std::map<std::string, std::int32_t>;

  // A domain matches the host name of the referring page itself or any host below it (at a
  // label boundary), in any letter case: "trusted.com" matches "a.trusted.com" but neither
  // "trusted.com.evil.net" nor "eviltrusted.com". An empty referer falls to the default type.
  bool allows(std::string_view referer) const;

  // Replaces the list; an entry "default" gives the default type (1 when there is none).
  void set(const Domains& entries);

  void clear();
  // Adds or replaces one domain's type.
  void add(const std::string& domain, std::int32_t type) { domains_[domain] = type; }
  void set_default_type(std::int32_t type) { default_type_ = type; }
  std::int32_t default_type() const { return default_type_; }
  const Domains& domains() const { return domains_; }

  // The lower-cased host name of a referring page: the text after "://" (or from the start
  // when there is none) up to '/', '?' or '#', without user information or port.
  static std::string referer_host(std::string_view referer);
  // Whether the lower-case `domain` is `host` or a parent domain of it.
  static bool covers(std::string_view host, std::string_view domain);

 private:
  Domains domains_;  // byte-wise ascending, the order in which they are tried
  std::int32_t default_type_ = 1;
};
