// svcctl: the operator's command line over the service manager (svcctl --help lists the
// commands). The registry is SVCCTL_ROOT, else the system folder; list and query open it for
// reading only, so that they create nothing. Exit code 0 on success, 1 on failure (the reason on
// standard error), 2 for a wrong command line.
#include "platform/logging/log.h"
#include "platform/service/service_manager.h"
#include "platform/service/svcctl/supervisor.h"
#include "platform/service/svcctl/svcctl_commands.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Returns 2 so that main can end with "return usage()". Main calls it only before the registry is
// opened, so a wrong command line touches no service.
int usage() {
  std::cerr << "usage: svcctl list | query NAME | start NAME | stop NAME | config NAME start=auto|demand|disabled"
               " | boot | stop-automatic | supervise | --help\n";
  return 2;
}

// Goes to standard output and returns 0, because help was asked for; usage writes to standard
// error instead. It shows the registry folder in effect without opening it.
int help() {
  // Null when the variable is not set. The text below tests for null before it reads the first
  // character, and shows an empty value as "not set" too.
  const char* env = std::getenv("SVCCTL_ROOT");
  std::cout << "svcctl: lists, queries, starts and stops the services of a service registry.\n"
               "\n"
               "  svcctl list                  one line a service: name, state, start type, display name\n"
               "  svcctl query NAME            the service's entry and status, one \"key: value\" a line\n"
               "  svcctl start NAME            starts the service and waits until it runs\n"
               "  svcctl stop NAME             stops the service and waits until it has stopped (a service\n"
               "                               still starting is stopped once its start is done)\n"
               "  svcctl config NAME start=auto|demand|disabled\n"
               "                               sets the start type; boot starts the automatic ones\n"
               "  svcctl boot                  starts every service whose start type is automatic\n"
               "  svcctl stop-automatic        stops every running service whose start type is automatic\n"
               "  svcctl supervise             boots the automatic services, starts again one whose process\n"
               "                               ended without a stop request, and on SIGTERM, SIGINT or SIGHUP\n"
               "                               stops them and ends (what the systemd unit runs)\n"
               "  svcctl --help, -h            this text\n"
               "\n"
               "registry folder: "
            << svc::Service_Registry::default_root() << "\n"
            << "  SVCCTL_ROOT chooses the registry folder (now "
            << (env != nullptr && *env != '\0' ? std::string("\"") + env + "\"" : std::string("not set")) << "); without it\n"
            << "  the registry is " << svc::Service_Registry::system_root << ".\n"
            << "exit code: 0 success, 1 failure (the reason on standard error), 2 wrong command line\n";
  return 0;
}

}  // namespace

// Checks the whole command line first, then opens the registry, then the named service if the
// command takes one, and returns the command's result as the exit code. Each step relies on the
// checks before it, so a new command has to be added both to the word checks and to the dispatch
// at the end.
int main(int argc, char** argv) {
  // The tool speaks through its own lines; the library's log stays quiet here.
  kxlog::get("svcctl").getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) return help();
  // config NAME start=TYPE, or start= TYPE in two words.
  std::string start_type;
  // config is checked apart from the others because it alone takes a value. Only the shape is
  // checked here; whether the type is a known word is decided in svcctl::config, after the service
  // has been opened.
  if (!args.empty() && args[0] == "config") {
    // "start=" is 6 characters, so "start=auto" passes with size 10 and substr(6) leaves "auto". A
    // bare "start=" as the last word fails the size test and ends in usage.
    if (args.size() == 3 && args[2].rfind("start=", 0) == 0 && args[2].size() > 6) start_type = args[2].substr(6);
    else if (args.size() == 4 && args[2] == "start=") start_type = args[3];
    else return usage();
  } else {
    // The emptiness test comes first because args[0] does not exist when the tool is run without
    // arguments; both flags are then false and usage follows.
    bool needs_name = !args.empty() && (args[0] == "query" || args[0] == "start" || args[0] == "stop");
    bool no_name = !args.empty() && (args[0] == "list" || args[0] == "boot" || args[0] == "stop-automatic" ||
                                       args[0] == "supervise");
    // From here on args[0] exists, and so does args[1] for every command that names a service. The
    // code below indexes both without checking again.
    if (!(needs_name && args.size() == 2) && !(no_name && args.size() == 1)) return usage();
  }

  const bool read_only = args[0] == "list" || args[0] == "query";
  const std::string root = svc::Service_Registry::default_root();
  auto scm = read_only ? svc::open_sc_manager_read_only(root) : svc::open_sc_manager(root);
  if (!scm) return svcctl::failed("open " + root);
  if (args[0] == "list") return svcctl::list(*scm);
  if (args[0] == "boot") return svcctl::boot(*scm);
  if (args[0] == "stop-automatic") return svcctl::stop_automatic(*scm);
  if (args[0] == "supervise") return svcctl::supervise(*scm);
  // The commands over the whole registry have returned by now, so args[1] is present.
  auto service = svc::open_service(*scm, args[1]);
  if (!service) return svcctl::failed(args[0] + " " + args[1]);
  if (args[0] == "query") return svcctl::query(*service);
  if (args[0] == "start") return svcctl::start(*service);
  if (args[0] == "config") return svcctl::config(*service, start_type);
  // Only "stop" can reach this line: the checks above let no other word through, and the rest have
  // returned.
  return svcctl::stop(*service);
}
