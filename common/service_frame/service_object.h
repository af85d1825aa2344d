// Base of the service objects that a service program starts in order and stops in reverse:
// each keeps the name of its service list file (default per class, replaced by "-f NAME" or
// "--config NAME") and offers init and fini.
#pragma once

#include <log4cplus/logger.h>

#include <string>

class Service_Object {
 public:
  virtual ~Service_Object() = default;
  Service_Object(const Service_Object&) = delete;
  Service_Object& operator=(const Service_Object&) = delete;

  // 0, or -1 when the object cannot run (the service program then stops).
  virtual int init(int argc, char** argv) = 0;
  virtual int fini() = 0;

  const std::string& service_list() const { return service_list_; }

 protected:
  explicit Service_Object(std::string default_service_list) : service_list_(std::move(default_service_list)) {}

  // Reads ":f:" with the long option "config" over the whole vector (argv[0] included). A
  // missing value or another option fails: the parser's message goes to the ACE log ("-f
  // requires an argument", "parse error") or, with a logger, to that logger at ERROR ("-f
  // requires an argument", "Parse error").
  bool parse_args(int argc, char** argv, log4cplus::Logger* logger = nullptr);

  // The start of the objects that log on the ACE log and take their own file's name from the
  // service list (section `section`, key "conf"; `conf` keeps its value when it is not there).
  // False, after "parse argv failed.", for a bad argument vector.
  bool read_args_and_conf(int argc, char** argv, const char* section, std::string& conf);

  // The start of the objects that log through `logger` and read nothing from the service list
  // but import it all the same. False, after "parse argv failed.", for a bad argument vector.
  bool read_args_and_list(int argc, char** argv, log4cplus::Logger& logger);

 private:
  std::string service_list_;
};

// Makes the one live object of a service-object class reachable while it lives.
template <class Object>
class Live_Instance {
 public:
  // Cast only here, once the object is whole (not in the constructor, where it is not yet).
  static Object* instance() { return static_cast<Object*>(live_); }

 protected:
  Live_Instance() { live_ = this; }
  ~Live_Instance() {
    if (live_ == this) live_ = nullptr;
  }

 private:
  static inline Live_Instance* live_ = nullptr;
};
