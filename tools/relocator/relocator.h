// relocator's run: the publish folders and media extensions of "../dat/monitor.dat" walked into
// the table `allfiles` of the snapshot database. Every outcome is printed; nothing stops it early
// but a database that does not open.
#pragma once

#include <ostream>
#include <string>

void run_relocator(const std::string& db_path, std::ostream& out);
