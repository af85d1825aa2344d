// Install, start, stop and removal of the two services that the installer manages, with the
// operator's messages of each failure. The two services differ only in their names and texts.
#pragma once

#include <string>

namespace rigger {

struct Seedhost_Service {
  const char* name;
  const char* display_name;
  const char* description;
  const char* label;               // the service as the messages name it
  const char* start_timeout_text;  // the whole message of a start that timed out
  bool tells_when_running;         // a start of a running service says so
};

extern const Seedhost_Service seedhost;
extern const Seedhost_Service seedhost_update;

// What a removal makes of a service that cannot be opened.
enum class Missing_Service { success, failure, failure_with_message };

int install_service(const Seedhost_Service& service, const char* binary_path);
int start_service(const Seedhost_Service& service);
int stop_service(const Seedhost_Service& service, bool message_when_missing);
int remove_service(const Seedhost_Service& service, Missing_Service missing);

}  // namespace rigger
