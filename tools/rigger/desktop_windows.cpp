/*
 * Searches the X window tree by title and sends client messages to the windows it finds. One
 * connection lives as long as the object, and with it an error handler that Xlib keeps for the
 * whole process. The searches share one recursive walk that hands each window and its title to a
 * callback, which can end the walk. Without a connection the public calls return before they touch
 * Xlib.
 */
#include "tools/rigger/desktop_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace rigger {

namespace {

// A window may vanish between the listing and the reading of its title: such errors are
// expected, and Xlib's default handler would end the process.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Deeper trees than this are no windows of a program.
constexpr int max_depth = 32;

}  // namespace

Desktop_Windows::Desktop_Windows() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return;
  display_ = XOpenDisplay(nullptr);
  if (display_ != nullptr) previous_handler_ = reinterpret_cast<void (*)()>(XSetErrorHandler(ignore_error));
}

Desktop_Windows::~Desktop_Windows() {
  if (display_ == nullptr) return;
  // Xlib queues requests, so their errors can arrive late. The sync brings them in while
  // ignore_error is still set; after the next line they would reach the host program's handler.
  XSync(display_, False);
  XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_handler_));
  XCloseDisplay(display_);
}

unsigned long Desktop_Windows::atom(const char* name) { return XInternAtom(display_, name, False); }

// Tries the UTF-8 property _NET_WM_NAME first and falls back to the older WM_NAME when that is
// missing, of another type or empty. The length 1024 counts 32-bit units, so at most 4096 bytes of
// the first property are read.
std::string Desktop_Windows::title_of(Window_Id window) {
  std::string title;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (type != None && format == 8) title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  XTextProperty text{};
  if (XGetWMName(display_, window, &text) == 0 || text.value == nullptr) return title;
  if (text.encoding == XA_STRING || text.encoding == atom("UTF8_STRING")) {
    title.assign(reinterpret_cast<char*>(text.value), text.nitems);
  } else {
    char** list = nullptr;
    int n = 0;
    // A positive result is the number of characters that could not be converted, and the list is
    // still filled; only negative values are failures. Just the first text of the list is used.
    if (Xutf8TextPropertyToTextList(display_, &text, &list, &n) >= Success && list != nullptr) {
      if (n > 0 && list[0] != nullptr) title = list[0];
      XFreeStringList(list);
    }
  }
  XFree(text.value);
  return title;
}

// Calls back for a window before going into its children. `stop` is one flag shared by all levels,
// so a hit deep in the tree also ends the loops above it. The window passed in at the start gets
// no callback itself.
void Desktop_Windows::walk(Window_Id window, const std::function<bool(Window_Id, const std::string&)>& each,
                           bool& stop, int depth) {
  if (depth >= max_depth) return;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return;
  // Frees the child list on every way out, also when the callback throws.
  struct Frame {
    Window* list;
    ~Frame() {
      if (list != nullptr) XFree(list);
    }
  } frame{children};
  // Stacking order lists the bottom window first; the top one is found first.
  for (unsigned int i = count; i-- > 0 && !stop;) {
    if (each(children[i], title_of(children[i]))) {
      stop = true;
      break;
    }
    walk(children[i], each, stop, depth + 1);
  }
}

Desktop_Windows::Window_Id Desktop_Windows::find(const std::string& title) {
  // 0 can mean "not found" because X gives no window that number.
  if (display_ == nullptr) return 0;
  Window_Id found = 0;
  bool stop = false;
  walk(DefaultRootWindow(display_), [&](Window_Id w, const std::string& t) {
    if (t != title) return false;
    found = w;
    return true;
  }, stop, 0);
  return found;
}

void Desktop_Windows::visit(const std::function<void(Window_Id, const std::string&)>& each) {
  if (display_ == nullptr) return;
  bool stop = false;
  walk(DefaultRootWindow(display_), [&](Window_Id w, const std::string& t) {
    each(w, t);
    return false;
  }, stop, 0);
}

void Desktop_Windows::close(Window_Id window) {
  if (display_ == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // The XSync after it gets the request to the server but does not wait for the program to act on
  // it.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void Desktop_Windows::post_message(Window_Id window, long message, long wparam, long lparam) {
  if (display_ == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom(private_message_type);
  event.xclient.format = 32;
  event.xclient.data.l[0] = message;
  event.xclient.data.l[1] = wparam;
  event.xclient.data.l[2] = lparam;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

}  // namespace rigger
