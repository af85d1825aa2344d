/*
 * Keeps the application's cached time current: construction schedules the timer, and each expiry
 * calls update_now() through a stored reference, so the application object must outlive this
 * handler.
 */
#include "tessera/core/service/time_update_handler.h"

#include "platform/proactor/proactor.h"
#include "tessera/core/seed_host_app.h"

TimeUpdateHandler::TimeUpdateHandler(SeedHostApp& app, proactor::Proactor* loop)
    : proactor::Service_Handler(loop), app_(app) {
  proactor::Proactor& target = loop != nullptr ? *loop : *proactor::Proactor::instance();
  target.schedule_repeating_timer(*this, nullptr, ACE_Time_Value(1));
  KX_LOG_INFO(class_logger(), "try to schedule_repeating_timer now.");
}

void TimeUpdateHandler::handle_time_out(const ACE_Time_Value&, const void*) { app_.update_now(); }
