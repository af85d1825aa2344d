// The SQL texts of the statistics databases. Only numbers go into them: the time of day as six
// digits and the counters in decimal.
#pragma once

#include "conveyor/file_system/file_system_stat.h"
#include "conveyor/statistics/stat_records.h"

#include <ctime>
#include <string>

namespace conveyor {

extern const char* const session_stat_create;
extern const char* const upload_stat_create;

std::string session_stat_insert(std::time_t time, const Session_Stat& stat);
std::string upload_stat_insert(std::time_t time, const Upload_Stat& area, const File_System_Stat& counters);

// Creates the folder that will hold file, when it is missing; false when it cannot.
bool make_parent_folder(const std::string& file);

}  // namespace conveyor
