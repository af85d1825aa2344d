#include "lookout/core/thread.h"

#include <stdexcept>
#include <system_error>

thread::~thread() {
  // A joinable std::thread destroyed would end the process.
  if (!is_finished()) request_stop();
  join();
}

bool thread::start() {
  std::lock_guard<std::mutex> hold(owner_lock_);
  if (!is_finished()) throw std::logic_error("last thread not stopped, now startanother thread at one thread obj");
  // The previous thread has ended (or none ran): collect it before starting the next.
  if (thread_.joinable()) thread_.join();
  stop_event_.reset();
  socket_cut_.reset();
  started_ = true;
  finished_.store(false, std::memory_order_release);
  try {
    thread_ = std::thread(&thread::thread_proc, this);
  } catch (const std::system_error& e) {
    finished_.store(true, std::memory_order_release);
    KX_LOG_ERROR(class_logger(), "cannot create a thread: " << e.what());
    return false;
  }
  return true;
}

void thread::signal_stop() {
  if (!started_) throw std::logic_error("try to stop a unstart thread");
  request_stop();
}

void thread::request_stop() {
  stop_event_.set();
  socket_cut_.cut();
}

void thread::stop() {
  std::lock_guard<std::mutex> hold(owner_lock_);
  if (!started_) return;
  request_stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void thread::join() {
  std::lock_guard<std::mutex> hold(owner_lock_);
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // destroyed from its own run: nothing can wait for itself
    } else {
      thread_.join();
    }
  }
}

void thread::thread_proc() {
  // An exception leaving the body ends the thread like a return; it is logged, never left to
  // end the process.
  try {
    run();
  } catch (const std::exception& e) {
    KX_LOG_ERROR(class_logger(), "thread ended by an exception: " << e.what());
  } catch (...) {
    KX_LOG_ERROR(class_logger(), "thread ended by an exception of unknown type");
  }
  finished_.store(true, std::memory_order_release);
}
