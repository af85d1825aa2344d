/*
 * Decides from a page's referer whether it is allowed: allows cuts out the host name, tries the
 * domains in map order through covers and falls back to the default type when none fits. set swaps
 * in a whole new list.
 */
#include "tessera/core/auth_domain_list.h"

#include "common/text_helpers.h"

std::string Auth_Domain_List::referer_host(std::string_view referer) {
  std::size_t scheme = referer.find("://");
  std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t end = referer.find_first_of("/?#", start);
  std::string_view authority = referer.substr(start, end == std::string_view::npos ? end : end - start);
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos) authority = authority.substr(0, colon);
  return to_lower_ascii(authority);
}

bool Auth_Domain_List::covers(std::string_view host, std::string_view domain) {
  if (domain.empty() || host.size() < domain.size()) return false;
  if (!host.ends_with(domain)) return false;
  // "trusted.com" covers "a.trusted.com" but not "eviltrusted.com".
  return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

bool Auth_Domain_List::allows(std::string_view referer) const {
  std::string host = referer_host(referer);
  if (!host.empty()) {
    for (const auto& [domain, type] : domains_) {
      // With "a.com" and "b.a.com" listed, "x.b.a.com" is decided by "a.com", which sorts first.
      if (covers(host, to_lower_ascii(domain))) return type > 0;
    }
  }
  return default_type_ > 0;
}

void Auth_Domain_List::set(const Domains& entries) {
  clear();
  domains_ = entries;
  auto fallback = domains_.find("default");
  if (fallback != domains_.end()) {
    default_type_ = fallback->second;
    // Taken out so that it is not tried as a domain.
    domains_.erase(fallback);
  }
}

void Auth_Domain_List::clear() {
  domains_.clear();
  default_type_ = 1;
}
