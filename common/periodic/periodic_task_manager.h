// Starts a program's periodic tasks together and stops them together. Each start makes the
// tasks anew from their factories; each stop stops and destroys them in the reverse order.
#pragma once

#include "common/periodic/periodic_task.h"

#include <functional>
#include <memory>
#include <vector>

class Periodic_Task_Manager {
 public:
  using Task_Factory = std::function<std::unique_ptr<Periodic_Task>()>;

  Periodic_Task_Manager() = default;
  // Stops what still runs.
  virtual ~Periodic_Task_Manager();
  Periodic_Task_Manager(const Periodic_Task_Manager&) = delete;
  Periodic_Task_Manager& operator=(const Periodic_Task_Manager&) = delete;

  // Adds a task to those started by start_all, after the ones added before. A factory that
  // gives no task leaves its place empty.
  void add_task(Task_Factory factory);

  // Makes and starts every task in the order they were added; tasks already made are left alone.
  void start_all();
  // Stops and destroys the tasks, last added first.
  void stop_all();

 private:
  std::vector<Task_Factory> factories_;
  std::vector<std::unique_ptr<Periodic_Task>> tasks_;  // the started ones, in start order
};
