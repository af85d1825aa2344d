#include "common/periodic/periodic_task_manager.h"

Periodic_Task_Manager::~Periodic_Task_Manager() { stop_all(); }

void Periodic_Task_Manager::add_task(Task_Factory factory) { factories_.push_back(std::move(factory)); }

void Periodic_Task_Manager::start_all() {
  if (!tasks_.empty()) return;
  for (auto& factory : factories_) {
    std::unique_ptr<Periodic_Task> task = factory ? factory() : nullptr;
    if (!task) continue;
    // Kept before it starts: a task that runs at start may already ask the program to end.
    tasks_.push_back(std::move(task));
    tasks_.back()->start();
  }
}

void Periodic_Task_Manager::stop_all() {
  while (!tasks_.empty()) {
    tasks_.back()->stop();
    tasks_.pop_back();
  }
}
