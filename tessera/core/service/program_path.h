// Where the running program lives: the service's folder is its working directory.
#pragma once

#include <string>

namespace publish_service {

// The full path of the running program (links resolved); empty when it cannot be read.
std::string program_path();

// The folder of the running program, without a trailing '/'; empty when unknown.
std::string program_folder();

}  // namespace publish_service
