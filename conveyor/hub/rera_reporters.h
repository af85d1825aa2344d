// The rera proxies that the file manager reports its list through, one per hub of the line(s)
// in use (single line, or the telecom and the netcom line), from the Hubs settings.
#pragma once

#include "conveyor/file_system/file_manager.h"

class Settings;

namespace conveyor {

File_Manager::Reporters make_rera_reporters(const Settings& settings, proactor::Proactor* proactor = nullptr);

}  // namespace conveyor
