/*
 * Picks the settings file, loads it into the shared Settings object at start and deletes that
 * object at stop.
 */
#include "conveyor/settings/settings_service.h"

#include "conveyor/settings/settings.h"

#include <ace/Log_Msg.h>

int Settings_Service::init(int argc, char** argv) {
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("Settings_Service::init\n")));
  if (!read_args_and_conf(argc, argv, "Settings_Service", settings_file_)) return -1;
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("init settings\n")));
  Settings& settings = Settings::instance();
  // Has to precede load(), which takes the name from the object.
  settings.set_file_name(settings_file_);
  // A failed load is only logged.
  if (settings.load() == -1) ACE_DEBUG((LM_WARNING, ACE_TEXT("init settings failed.\n")));
  return 0;
}

int Settings_Service::fini() {
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("Settings_Service::fini\n")));
  Settings::close();
  return 0;
}
