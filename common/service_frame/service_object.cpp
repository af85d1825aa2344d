/*
 * Reads a service object's argument vector and then its service list. Both read_args functions run
 * parse_args first, so the list they load is the one given with -f or, without it, the
 * constructor's default. A bad argument vector makes them return false, while a list that fails to
 * load is only logged and they still return true.
 */
#include "common/service_frame/service_object.h"

#include "common/service_frame/service_list.h"
#include "platform/logging/log.h"

#include <ace/Get_Opt.h>
#include <ace/Log_Msg.h>

bool Service_Object::parse_args(int argc, char** argv, log4cplus::Logger* logger) {
  // The first 0 is the number of words to skip: the vector starts with "-f" itself, not with a
  // program name. The leading ':' makes a missing value come back as ':' rather than '?'.
  ACE_Get_Opt get_opt(argc, argv, ACE_TEXT(":f:"), 0, 0, ACE_Get_Opt::PERMUTE_ARGS);
  get_opt.long_option(ACE_TEXT("config"), 'f', ACE_Get_Opt::ARG_REQUIRED);
  for (int c; (c = get_opt()) != EOF;) {
    switch (c) {
      case 'f': service_list_ = get_opt.opt_arg(); break;
      case ':':
        if (logger != nullptr) {
          KX_LOG_ERROR(*logger, "-" << static_cast<char>(get_opt.opt_opt()) << " requires an argument");
        } else {
          ACE_ERROR((LM_ERROR, ACE_TEXT("-%c requires an argument\n"), get_opt.opt_opt()));
        }
        return false;
      default:
        if (logger != nullptr) KX_LOG_ERROR(*logger, "Parse error");
        else ACE_ERROR((LM_ERROR, ACE_TEXT("parse error\n")));
        return false;
    }
  }
  return true;
}

bool Service_Object::read_args_and_conf(int argc, char** argv, const char* section, std::string& conf) {
  if (!parse_args(argc, argv)) {
    ACE_ERROR((LM_ERROR, ACE_TEXT("parse argv failed.\n")));
    return false;
  }
  service_frame::read_conf_name(service_list_, section, conf);
  return true;
}

bool Service_Object::read_args_and_list(int argc, char** argv, log4cplus::Logger& logger) {
  if (!parse_args(argc, argv, &logger)) {
    KX_LOG_ERROR(logger, "parse argv failed.");
    return false;
  }
  service_frame::import_service_list_logged(service_list_, logger);
  return true;
}
