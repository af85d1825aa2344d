// The service list file: a text in the registry import format (a "[Section]" line opens a
// section; "key"="text" sets a text, "key"=dword:hex an integer, and the older form key=#decimal
// an integer; lines that begin with ';' or '#' are comments), imported into a fresh
// configuration heap. The same format holds the data transmission service's settings.
#pragma once

#include <ace/Configuration.h>

#include <log4cplus/logger.h>

#include <string>

namespace service_frame {

// Opens `heap` (16 sections) and imports `file` into it. 0, or -1 with errno set.
int import_registry_file(ACE_Configuration_Heap& heap, const std::string& file);

// The name of a service's own file from the service list: section `section`, text key "conf".
// Every step says on the ACE log what went wrong ("load failed. file=", "Can't open <section>
// section.", "<section> conf does not exist") and a failure ends with "load config failed.";
// `conf` then keeps its value.
void read_conf_name(const std::string& service_list, const std::string& section, std::string& conf);

// Imports the service list and reads nothing from it, saying so through `logger`: INFO
// "import config complete. file=", or ERROR "import_config failed. file=... err=..." and WARN
// "load config failed.".
void import_service_list_logged(const std::string& service_list, log4cplus::Logger& logger);

}  // namespace service_frame
