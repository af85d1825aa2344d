// The monitor listener in the publish service's start-up (step 27): the console's requests
// reach the live catalogue, the scan statistics, the file-list updater, the Publisher and the
// result channel through thin adapters over the service's own objects.
#pragma once

struct Publish_Service_Parts;

void plug_monitor_listener(Publish_Service_Parts& parts);
