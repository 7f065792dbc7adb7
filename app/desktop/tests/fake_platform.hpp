/*
 * Stands in for the desktop in tests: calls through the Platform interface change plain public
 * fields, which a test fills beforehand to steer an answer and reads afterwards to see what was
 * asked. Windows are kept by label and share the platform's one journal, so the order of web view
 * changes can be followed across windows. A tray writes its new labels back into the platform's
 * tray_spec, so it mustn't be used once the platform is gone.
 */
#pragma once
// A platform without a display: windows are records, dialogs answer at once,
// the event loop is driven by the test.
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "fake_loop.hpp"
#include "platform/app.hpp"
#include "platform/asset_hash.hpp"

// What the windows' web views were told, in order: (label, shown).
using WebviewJournal = std::vector<std::pair<std::string, bool>>;

class FakeWindow : public lumiko::platform::Window {
 public:
  // Fields are initialised in the order they are declared, so record is filled before visible
  // reads it; declaring visible first would read a record that isn't there yet. A null journal is
  // allowed and means nothing is journalled.
  explicit FakeWindow(lumiko::platform::WindowRecord r, WebviewJournal* journal = nullptr)
      : record(std::move(r)), visible(record.visible), journal_(journal) {}
  const std::string& label() const override { return record.label; }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  void focus() override { focused = true; }
  void unminimize() override { minimized = false; }
  // Only a flag is set: the platform's map keeps the window, and looking up its label still finds
  // it.
  void close() override { closed = true; }
  bool is_visible() const override { return visible; }
  bool is_minimized() const override { return minimized; }
  bool has_focus() const override { return focused; }
  std::expected<void, std::string> set_position(double x, double y) override {
    position = lumiko::platform::Point{x, y};
    return {};
  }
  // set_position writes position, not where, so moving the window doesn't change this answer. It
  // stays empty until a test fills where.
  std::optional<lumiko::platform::WindowGeometry> geometry() const override { return where; }
  std::expected<bool, std::string> is_fullscreen() const override {
    if (!fullscreen) return std::unexpected(std::string("not supported"));
    return *fullscreen;
  }
  // The field holds the latest state, while the journal gets an entry for each call, even one that
  // changes nothing.
  void set_webview_visible(bool shown) override {
    webview_visible = shown;
    if (journal_) journal_->emplace_back(record.label, shown);
  }

  lumiko::platform::WindowRecord record;
  bool visible, focused = false, minimized = false, closed = false, webview_visible = true;
  std::optional<lumiko::platform::Point> position;
  std::optional<lumiko::platform::WindowGeometry> where;
  std::optional<bool> fullscreen;  // unset: the window can't tell

 private:
  WebviewJournal* journal_;
};


// The icon: a new label lands in the tray description the platform was given.
struct FakeTray : lumiko::platform::Tray {
  explicit FakeTray(std::optional<lumiko::platform::TraySpec>& shown) : spec(shown) {}
  // Matches by id and changes labels only; an id the menu doesn't have is ignored. It needs spec
  // to hold a value, which create_tray sees to before it makes the tray.
  void relabel(const std::vector<lumiko::platform::TrayMenuEntry>& entries) override {
    for (const auto& entry : entries)
      for (auto& own : spec->menu)
        if (own.id == entry.id) own.label = entry.label;
  }
  std::optional<lumiko::platform::TraySpec>& spec;
};

class FakePlatform : public lumiko::platform::Platform {
 public:
  void attach(lumiko::platform::App&) override {}
  lumiko::platform::EventLoop& loop() override { return loop_; }
  std::expected<lumiko::platform::Window*, std::string> create_window(
      const lumiko::platform::WindowRecord& record) override {
    // Checked before the map is touched, so a refusal leaves a window of the same label as it was.
    // Otherwise a second window under a label destroys the first, and pointers handed out for it
    // dangle.
    if (refuse_windows) return std::unexpected(*refuse_windows);
    auto& w = windows[record.label];
    w = std::make_unique<FakeWindow>(record, &webviews);
    return w.get();
  }
  lumiko::platform::Window* window(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second.get();
  }
  // Nothing stops here: the code is only kept, and an unset exit_code means that quit was never
  // called.
  void quit(int code) override { exit_code = code; }
  void run_loop() override {}
  void message_dialog(std::string, std::string message) override { messages.push_back(std::move(message)); }
  std::vector<std::string> messages;
  void ask_dialog(std::string, std::string, std::function<void(bool)> answer) override { answer(true); }
  // Records the options; answers the next queued choice, or a cancel when none is queued.
  void file_dialog(lumiko::platform::FileDialogOptions options, std::function<void(std::vector<std::string>)> answer) override {
    dialogs.push_back(std::move(options));
    if (dialog_answers.empty()) return answer({});
    // The choice leaves the queue before answer runs, so a callback that opens another dialog gets
    // the next choice and not the same one again.
    auto chosen = std::move(dialog_answers.front());
    dialog_answers.pop_front();
    answer(std::move(chosen));
  }
  std::deque<std::vector<std::string>> dialog_answers;

  std::vector<lumiko::platform::Monitor> monitors() override { return screens; }
  std::optional<lumiko::platform::Point> pointer_position() override { return pointer; }
  std::expected<std::unique_ptr<lumiko::platform::Tray>, std::string> create_tray(
      const lumiko::platform::TraySpec& spec, lumiko::platform::TrayEvents events) override {
    if (refuse_tray) return std::unexpected(*refuse_tray);
    // The spec is stored first because the tray made below refers to this field and not to a copy
    // of its own.
    tray_spec = spec;
    tray = std::move(events);
    return std::make_unique<FakeTray>(tray_spec);
  }

  FakeLoop loop_;
  std::vector<lumiko::platform::Monitor> screens;
  std::optional<lumiko::platform::Point> pointer;
  std::optional<std::string> refuse_tray;  // set: the icon can't be made, with this text
  std::optional<lumiko::platform::TraySpec> tray_spec;
  lumiko::platform::TrayEvents tray;  // what the icon reports through
  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
  std::optional<int> exit_code;
  std::vector<lumiko::platform::FileDialogOptions> dialogs;  // every file dialog asked for, in order
  std::optional<std::string> refuse_windows;  // set: creating a window fails with this text
  WebviewJournal webviews;
};

inline const lumiko::platform::EmbeddedTable& empty_assets() {
  // The slot and displacement arrays have one element each, with the slot marked empty, while the
  // other arrays are null with a count of 0. They are static like the table built from them, so
  // the returned reference stays good for the whole run.
  static const std::uint32_t slots[] = {lumiko::platform::kEmptySlot};
  static const std::uint32_t displacements[] = {0};
  static const lumiko::platform::EmbeddedTable table{nullptr, 0, slots, 1, displacements, 1, nullptr, 0, nullptr, 0};
  return table;
}
