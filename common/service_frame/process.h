// The parsed command line of a service program: which one action the run performs. Options
// "i:rskt:d", permuted, the getopt library's own messages off; see parse.
#pragma once

#include <cstdint>
#include <string>

class Process {
 public:
  // `bare_install_start_type` is the start type of "-i" given as the last word, without value.
  Process(std::string program_name, std::uint32_t bare_install_start_type);

  // Reads the options after argv[0]. False for an unknown option, a missing value of "-t", or
  // a start type that is not a number of at least 1: the caller then shows the usage and ends
  // with exit code 1.
  bool parse_args(int argc, char** argv);

  // Logs the usage text on the ACE log (LM_INFO).
  void print_usage() const;

  const std::string& program_name() const { return program_name_; }

  int install = 0;
  int remove = 0;
  int start = 0;
  int kill = 0;
  int set_startup = 0;
  int debug = 0;
  int start_type = 0;  // 2 automatic, 3 on demand, 4 disabled (the manager checks the value)

 private:
  std::string program_name_;
  std::uint32_t bare_install_start_type_;
};
