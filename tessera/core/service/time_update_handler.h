// The service clock: a one-second timer of the event loop that refreshes the application
// object's cached time.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/handler.h"

class SeedHostApp;

class TimeUpdateHandler : public proactor::Service_Handler {
 public:
  // Schedules the repeating timer on `loop` (none: the process-wide one); it runs until this
  // object is destroyed.
  explicit TimeUpdateHandler(SeedHostApp& app, proactor::Proactor* loop = nullptr);

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  KX_CLASS_LOGGER("TimeUpdateHandler")

  SeedHostApp& app_;
};
