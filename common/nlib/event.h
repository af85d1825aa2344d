// An event: a GID and, in derived classes, a payload.
#pragma once

#include "common/nlib/gid.h"

namespace NLib {

class Event {
 public:
  explicit Event(GID id);
  virtual ~Event() = default;
  GID get_id() const { return id_; }

 private:
  const GID id_;
};

}  // namespace NLib
