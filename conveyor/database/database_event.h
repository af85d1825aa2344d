// The completion of a database statement (event 111, "DE::complete"), its result, and the
// listener that turns the event into an on_complete call.
#pragma once

#include "common/nlib/event.h"
#include "common/nlib/event_listener.h"

#include <cstdint>
#include <string>
#include <vector>

namespace conveyor {

inline constexpr NLib::GID database_event_id = 111;
inline constexpr const char* database_event_name = "DE::complete";

class Database_Result {
 public:
  virtual ~Database_Result() = default;
  // The statement's table row by row, the column names first: (rows + 1) × columns cells, none
  // for a statement without result columns. A NULL cell is the empty text.
  std::vector<std::string> cells;
  std::uint32_t success = 0;  // 1 when the statement ran
};

// Carries only the success flag: a listener reads the cells from its database's result.
class Database_Event : public NLib::Event {
 public:
  explicit Database_Event(std::uint32_t success) : NLib::Event(database_event_id), success_(success) {}
  std::uint32_t success() const { return success_; }

 private:
  std::uint32_t success_;
};

class Database_Event_Listener : public NLib::IEvent_Translate_Listener {
 public:
  // Event 111 becomes on_complete; other ids are ignored.
  void translate_event(NLib::Event* event) override {
    if (event->get_id() == database_event_id) on_complete(static_cast<Database_Event*>(event));
  }
  virtual void on_complete(Database_Event* event) {}
};

}  // namespace conveyor
