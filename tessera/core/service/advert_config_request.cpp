/*
 * Scans the items in order and stops at the first match; a request without items matches nothing.
 */
#include "tessera/core/service/advert_config_request.h"

#include <algorithm>

bool Advert_Config_Request::matches(const std::string& path) const {
  return std::any_of(items.begin(), items.end(), [&](const Advert_Config_Item& item) {
    return item.is_dir ? path.compare(0, item.path.size(), item.path) == 0 : path == item.path;
  });
}
