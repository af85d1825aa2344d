// Where the running program lives. A service program makes its own folder the working
// directory, so that every relative path ("../conf", "../dat", "../log", ...) is resolved from
// there, whoever started it.
#pragma once

#include <string>

namespace service_frame {

// The full path of the running program (links resolved); empty when it cannot be read.
std::string program_path();

// The folder of the running program, without a trailing '/'; empty when unknown.
std::string program_folder();

// Makes the program's folder the working directory; false when the folder is unknown or
// cannot be entered (the working directory is then left as it was).
bool enter_program_folder();

}  // namespace service_frame
