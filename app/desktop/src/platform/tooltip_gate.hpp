#pragma once
// Keeps a web view's tooltip from standing over what a press opened.
//
// WebKitGTK learns an element's title only when its page looks at what lies under a pointer move, and shows it
// through GTK's tooltip. A busy page looks at a move late: the move that brought the pointer onto a button can
// reach it after the press on that button, so the title is handed to GTK after the press (GTK hides a tooltip on a
// press, not one that comes after it), and stays there over the menu or dialog the click opened, since a page that
// changes under a still pointer tells WebKit nothing. So after a press no tooltip shows until the page has taken
// that press and then a move of the pointer with no button held: the title shown then is one the page read after
// the click's work.
//
// The window passes on its presses; the page, from a script of the platform's own, tells of the presses and keys it
// takes and of its first move after them. A press the page never sees keeps tooltips away only until it takes the
// next one, or shows a new document.
//
// The same holds for a list or menu GTK shows over the view with a grab of its own (a select's list, a context
// menu), whatever opened it: WebKit hands GTK the title under the pointer whenever its page looks at a move, and the
// page goes on looking while the list is open (at a move it makes up itself once the click's work is done), so the
// title of the select or row that opened it came back over it. While the view is covered no tooltip shows, and once
// it is uncovered none does until the page has taken a move after that: the list took the presses and moves meanwhile.
//
// And for a dialog, menu or popover the page puts up on its own (a job done, a prompt, a notice) under a resting
// pointer: WebKit keeps the title of the control beneath the pointer, shown or due, until its page looks at a move.
// The page tells of it as of a press, and no tooltip shows until the page has taken a move after that.

namespace lumiko::platform {

class TooltipGate {
 public:
  // A button press went on to the view.
  void pressed() {
    quiet_ = true;
    unanswered_ = true;
  }
  // A key press went on to the view (a key the page never sees must not keep tooltips away: no answer is awaited).
  void key_pressed() { quiet_ = true; }
  // The page took a button press or a key. Answers whether a tooltip shown until now must go.
  bool page_pressed() {
    unanswered_ = false;
    return page_opened();
  }
  // The page put up a dialog, menu or popover, on its own or not: a press still on its way stays unanswered. Answers
  // whether a tooltip shown until now must go.
  bool page_opened() {
    const bool was_open = !quiet_;
    quiet_ = true;
    return was_open;
  }
  // The page took a pointer move, its first since its last press (or since the view was uncovered), with no button
  // held. Answers whether tooltips come back with it: not while a press the window passed is still on its way to
  // the page, since the move was made before it, nor while the view is covered.
  bool page_moved() {
    if (!quiet_ || unanswered_ || covered_) return false;
    quiet_ = false;
    return true;
  }
  // The view shows a new document: presses passed to the one before are not answered.
  void page_changed() { unanswered_ = false; }
  // A grab of something else the window shows began (the view is covered) or ended. Answers whether a tooltip shown
  // until now must go.
  bool cover(bool covered) {
    const bool was_open = open();
    covered_ = covered;
    quiet_ = true;
    return covered && was_open;
  }
  // Whether the view may show its tooltip now.
  bool open() const { return !quiet_; }
  // Whether a list or menu of the window's own covers the view now.
  bool covered() const { return covered_; }

 private:
  bool quiet_ = false;
  bool unanswered_ = false;
  bool covered_ = false;
};

}  // namespace lumiko::platform
