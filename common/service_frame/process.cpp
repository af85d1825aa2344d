/*
 * Turns the command line into action flags and a start type, which the caller reads after a true
 * result. The flags do not exclude one another here: "-r -s" sets both remove and start. Start
 * types pass through one strict conversion, whose 0 stands for a bad word and is refused.
 */
#include "common/service_frame/process.h"

#include <ace/Get_Opt.h>
#include <ace/Log_Msg.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The decimal value of the whole word; 0 (refused by the callers) for anything else.
int start_type_of(const char* word) {
  if (word == nullptr || *word == '\0') return 0;
  // strtol reports overflow through errno and never clears it, so an older ERANGE would refuse a
  // good number.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(word, &end, 10);
  // "3" gives 3, while "3x" stops at the x and gives 0, as does a value too large for int.
  if (*end != '\0' || errno == ERANGE || value > INT_MAX || value < INT_MIN) return 0;
  return static_cast<int>(value);
}

}  // namespace

Process::Process(std::string program_name, std::uint32_t bare_install_start_type)
    : program_name_(std::move(program_name)), bare_install_start_type_(bare_install_start_type) {}

// On false, the fields set by earlier options keep their values.
bool Process::parse_args(int argc, char** argv) {
  // The leading ':' makes a missing value come back as ':', which is how a bare "-i" shows.
  ACE_Get_Opt get_opt(argc, argv, ACE_TEXT(":i:rskt:d"), 1, 0, ACE_Get_Opt::PERMUTE_ARGS);
  for (int c; (c = get_opt()) != EOF;) {
    switch (c) {
      case 'i':
        install = 1;
        // The next word is taken as the value whatever it is: "-i -s" reads "-s", which converts
        // to 0 and is refused.
        start_type = start_type_of(get_opt.opt_arg());
        if (start_type < 1) return false;
        break;
      case 't':
        set_startup = 1;
        // Shares start_type with -i; when both are given, the later one stands.
        start_type = start_type_of(get_opt.opt_arg());
        if (start_type < 1) return false;
        break;
      case 'r': remove = 1; break;
      case 's': start = 1; break;
      case 'k': kill = 1; break;
      case 'd': debug = 1; break;
      case ':':
        // Of the two options that take a value, only -i may lack it.
        if (get_opt.opt_opt() != 'i') return false;
        install = 1;
        start_type = static_cast<int>(bare_install_start_type_);
        break;
      default: return false;
    }
  }
  return true;
}

void Process::print_usage() const {
  ACE_DEBUG((LM_INFO,
             ACE_TEXT("Usage: %s -in -r -s -k -tn -d\n"
                      "  -i: Install this program as an NT service, with specified startup\n"
                      "  -r: Remove this program from the Service Manager\n"
                      "  -s: Start the service\n"
                      "  -k: Kill the service\n"
                      "  -t: Set startup for an existing service\n"
                      "  -d: Debug; run as a regular application\n"),
             program_name_.c_str()));
}
