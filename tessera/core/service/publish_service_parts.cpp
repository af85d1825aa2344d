/*
 * Holds the process's one set of component slots, built on the first call.
 */
#include "tessera/core/service/publish_service_parts.h"

#include "common/periodic/periodic_task.h"
#include "tessera/core/service/advert_config_request.h"
#include "tessera/core/service/result_buffer.h"

Publish_Service_Parts& publish_service_parts() {
  static Publish_Service_Parts parts;
  return parts;
}
