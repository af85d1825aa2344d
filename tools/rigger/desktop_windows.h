// The windows of the operator's X display, found by title. Without a display (DISPLAY unset,
// or the server cannot be reached: a package installed from a console or by a script) there
// are no windows, and every search finds nothing at once.
//
// Closing a window asks it as its window manager would (a WM_DELETE_WINDOW client message);
// a program's private message is a client message of type private_message_type whose first
// three longs are the message number and its two parameters.
#pragma once

#include <functional>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace rigger {

inline constexpr const char* private_message_type = "_KX_WINDOW_MESSAGE";

class Desktop_Windows {
 public:
  using Window_Id = unsigned long;

  Desktop_Windows();
  ~Desktop_Windows();
  Desktop_Windows(const Desktop_Windows&) = delete;
  Desktop_Windows& operator=(const Desktop_Windows&) = delete;

  bool has_display() const { return display_ != nullptr; }

  // The first window of the tree (depth first from the root) whose title is exactly `title`
  // (UTF-8); 0 when there is none.
  Window_Id find(const std::string& title);

  // Every window of the tree with its title (empty when it has none), depth first.
  void visit(const std::function<void(Window_Id, const std::string&)>& each);

  void close(Window_Id window);
  void post_message(Window_Id window, long message, long wparam, long lparam);

 private:
  std::string title_of(Window_Id window);
  void walk(Window_Id window, const std::function<bool(Window_Id, const std::string&)>& each, bool& stop, int depth);
  unsigned long atom(const char* name);

  ::_XDisplay* display_ = nullptr;
  // Xlib's error handler of the host program, given back when done (kept untyped: Xlib stays
  // out of this header).
  void (*previous_handler_)() = nullptr;
};

}  // namespace rigger
