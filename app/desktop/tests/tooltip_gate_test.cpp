#include "platform/tooltip_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumiko::platform::TooltipGate;

namespace {

// What happens to a view, in order: "press" and "key" go on to the view; "page-press" and "page-move" are what the
// page tells ("page-open": a dialog, menu or popover put up in the page); "document" is a new document; "covered"
// and "uncovered" are a grab of a list or menu of the window's own over the view beginning and ending. After each,
// whether the view may show its tooltip ("+" or "-"), and after a page's word or a grab whether GTK is asked again
// ("!").
std::string run(const std::vector<std::string>& steps) {
  TooltipGate gate;
  std::string out;
  for (const auto& s : steps) {
    bool ask = false;
    if (s == "press") gate.pressed();
    else if (s == "key") gate.key_pressed();
    else if (s == "page-press") ask = gate.page_pressed();
    else if (s == "page-move") ask = gate.page_moved();
    else if (s == "page-open") ask = gate.page_opened();
    else if (s == "document") gate.page_changed();
    else if (s == "covered") ask = gate.cover(true);
    else if (s == "uncovered") ask = gate.cover(false);
    else ADD_FAILURE() << "no such step " << s;
    out += std::string(ask ? "!" : "") + (gate.open() ? "+" : "-");
  }
  return out;
}

struct GateCase {
  const char* name;
  std::vector<std::string> steps;
  const char* expected;
};

void expect_gate_cases(const std::vector<GateCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(run(c.steps), c.expected) << c.name;
}

TEST(TooltipGate, KeepsTheTooltipAwayFromAPressUntilThePageTookAMoveAfterIt) {
  const std::vector<GateCase> cases = {
      {"a click, then the pointer moves on", {"press", "page-press", "page-move"}, "--!+"},
      // the busy page's move onto the button comes after the press: the title it reads is the one before the click
      {"a move the page takes after the press was passed", {"press", "page-move", "page-press", "page-move"}, "---!+"},
      {"a second press before the page took the first", {"press", "page-press", "press", "page-move", "page-press", "page-move"}, "-----!+"},
      {"a press the page never sees holds only until the next", {"press", "page-move", "press", "page-press", "page-move"}, "----!+"},
      {"a key", {"key", "page-press", "page-move"}, "--!+"},
      // a key the page never sees keeps no tooltip away past the page's next move
      {"a key the page never sees", {"key", "page-move"}, "-!+"},
      // one that could show goes at once
      {"a press the page took while no press was passed", {"page-press", "page-move", "page-press"}, "!-!+!-"},
      {"a new document after an unanswered press", {"press", "document", "page-move"}, "--!+"},
      {"moves with nothing pressed change nothing", {"page-move", "page-move"}, "++"},
  };
  expect_gate_cases(cases);
}

TEST(TooltipGate, KeepsTheTooltipAwayWhileAListOrMenuCoversTheViewAndUntilThePageTookAMoveAfterIt) {
  const std::vector<GateCase> cases = {
      // a select's list opened by a click: the move the page makes up once the click's work is done shows nothing
      {"a click that opens a list", {"press", "page-press", "covered", "page-move", "uncovered", "page-move"}, "-----!+"},
      // the title the click's move handed over reached GTK before the list's grab: it goes
      {"the page took its move before the grab", {"press", "page-press", "page-move", "covered", "page-move", "uncovered", "page-move"},
       "--!+!---!+"},
      // a context menu opened by a key over the tooltip shown: it goes, and the page's moves meanwhile change nothing
      {"a menu over the tooltip shown", {"covered", "page-move", "page-move", "uncovered", "page-move"}, "!----!+"},
      {"a list closed before the page took a move", {"press", "page-press", "covered", "uncovered", "page-move"}, "----!+"},
  };
  expect_gate_cases(cases);
}

TEST(TooltipGate, KeepsTheTooltipAwayFromADialogThePageOpenedUntilThePageTookAMoveAfterIt) {
  const std::vector<GateCase> cases = {
      // a job done or a prompt under the resting pointer: the tooltip shown goes
      {"a dialog over the tooltip shown", {"page-open", "page-move"}, "!-!+"},
      {"a dialog opened by a click", {"press", "page-press", "page-open", "page-move"}, "---!+"},
      // the page's move was made before the press still on its way
      {"a dialog while a press is on its way", {"press", "page-open", "page-move", "page-press", "page-move"}, "----!+"},
  };
  expect_gate_cases(cases);
}

}  // namespace
