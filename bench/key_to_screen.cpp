// Key to painted text on the X screen, for the benchmark of typing in the program's own window
// (bench/typing_webkit.mjs). It types through XTest as a keyboard does and reads the screen's pixels where the
// text field is, every 2 ms, until the typed text shows: what the user sees, not what the page
// reports. Reports figures; never fails on timing.
//
//   bench_key_to_screen X Y W H [POLL_US]   (the field's inside on the screen, in pixels; the screen is read every
//                                          POLL_US microseconds, 2000 unless given)
//
// then one command a line on standard input, one answer a line on standard output:
//   edge                               the field's ink edge now (below)
//   type INTERVAL UNTIL KEYSYM...      sends the keys INTERVAL ms apart (X keysym names: S, t, space, …) and watches
//                                      the edge until it reaches UNTIL (or, with UNTIL -1, until it moves past where
//                                      it was before the first key); answers {"sent":[ms…],"changes":[[ms,edge]…]},
//                                      the times from the first key, or {"timeout":…} after 120 s.
//
// The ink edge is the rightmost column, in the middle rows of the box, whose colour differs from the field's
// background (its colour at the box's right end): text grows to the right, a key at a time, so the edge says how
// much of it is painted. The caret counts as ink, which is how a typed space shows; the benchmark turns its
// blinking off.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Box {
  int x, y, w, h;
};

int channelDistance(unsigned long a, unsigned long b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
  return d;
}

// The rightmost ink column of the box's middle rows, from the box's left; -1 when there is none.
int inkEdge(Display* display, const Box& box) {
  const int top = box.h / 4;
  const int rows = std::max(1, box.h / 2);
  XImage* image = XGetImage(display, DefaultRootWindow(display), box.x, box.y + top, static_cast<unsigned>(box.w),
                            static_cast<unsigned>(rows), AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long background = XGetPixel(image, box.w - 1, rows / 2);
  int edge = -1;
  for (int col = box.w - 1; col >= 0 && edge < 0; --col)
    for (int row = 0; row < rows; ++row)
      if (channelDistance(XGetPixel(image, col, row), background) > 60) {
        edge = col;
        break;
      }
  XDestroyImage(image);
  return edge;
}

// Presses and releases the key of a keysym name, with Shift when the keysym is on the key's shifted level.
bool sendKey(Display* display, const std::string& name) {
  const KeySym sym = XStringToKeysym(name.c_str());
  if (sym == NoSymbol) return false;
  const KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return false;
  const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XFlush(display);
  return true;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::string type(Display* display, const Box& box, double interval, int until, const std::vector<std::string>& keys,
                 std::chrono::microseconds poll) {
  const int before = inkEdge(display, box);
  const auto start = Clock::now();
  std::vector<double> sent;
  std::vector<std::pair<double, int>> changes;
  int last = before;
  std::size_t next = 0;
  for (;;) {
    const double now = msSince(start);
    if (next < keys.size() && now >= interval * static_cast<double>(next)) {
      if (!sendKey(display, keys[next])) return "{\"error\":\"no key for " + keys[next] + "\"}";
      sent.push_back(msSince(start));
      ++next;
      continue;
    }
    const int edge = inkEdge(display, box);
    const double at = msSince(start);
    if (edge != last) {
      changes.emplace_back(at, edge);
      last = edge;
    }
    const bool done = until < 0 ? edge > before : edge >= until;
    if (next == keys.size() && done) break;
    if (at > 120000) return "{\"timeout\":" + std::to_string(edge) + "}";
    std::this_thread::sleep_for(poll);
  }
  std::ostringstream out;
  out << "{\"sent\":[";
  for (std::size_t i = 0; i < sent.size(); ++i) out << (i ? "," : "") << sent[i];
  out << "],\"changes\":[";
  for (std::size_t i = 0; i < changes.size(); ++i) out << (i ? "," : "") << "[" << changes[i].first << "," << changes[i].second << "]";
  out << "]}";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s X Y W H [POLL_US]\n", argv[0]);
    return 2;
  }
  const Box box{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
  const std::chrono::microseconds poll(argc == 6 ? std::atoi(argv[5]) : 2000);
  if (box.w < 2 || box.h < 2) {
    std::fprintf(stderr, "the box is too small\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "the X server has no XTest\n");
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "edge") {
      std::cout << inkEdge(display, box) << std::endl;
    } else if (command == "type") {
      double interval = 0;
      int until = -1;
      words >> interval >> until;
      std::vector<std::string> keys;
      for (std::string key; words >> key;) keys.push_back(key);
      std::cout << type(display, box, interval, until, keys, poll) << std::endl;
    } else if (!command.empty()) {
      std::cout << "{\"error\":\"unknown command\"}" << std::endl;
    }
  }
  XCloseDisplay(display);
  return 0;
}
