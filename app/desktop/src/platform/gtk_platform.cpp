#include "platform/gtk_platform.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <nlohmann/json.hpp>

#include "platform/browser.hpp"
#include "platform/desktop_settings.hpp"
#include "platform/glib_bytes.hpp"
#include "platform/key_order.hpp"
#include "platform/painting.hpp"
#include "platform/processes.hpp"
#include "platform/sni_tray.hpp"
#include "platform/soup_headers.hpp"
#include "platform/tooltip_gate.hpp"
#include "platform/tooltip_requery.hpp"

namespace lumiko::platform {
namespace {

// Replaces the page's alert (returns at once) and confirm (a promise of the
// answer) with native dialogs reached through the bridge.
constexpr const char* kDialogScript = R"JS((() => {
  const page = (crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2));
  const call = (command, args) => fetch("/__ipc/invoke", {
    method: "POST",
    headers: { "Lumiko-Command": command, "Lumiko-Page": page, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  }).then(async (r) => { const t = await r.text(); const v = t ? JSON.parse(t) : null; if (r.ok) return v; throw v; });
  window.alert = (message) => { call("plugin:dialog|message", { message: String(message ?? "") }).catch(() => {}); };
  window.confirm = (message) => call("plugin:dialog|message", { message: String(message ?? ""), buttons: "YesNo" });
})();)JS";

// The script world where the page tells of the input it takes, out of reach of the page's own scripts.
constexpr const char* kInputWorld = "lumiko-input";
// Counts every keydown the page takes (repeats and modifiers too), told to the platform as it comes: the platform
// holds a click back while keys it passed on have not reached the page (platform/key_order.hpp).
constexpr const char* kKeyCountScript = R"JS((() => {
  const keys = window.webkit.messageHandlers.keys;
  globalThis.lumikoKeysTaken = 0;
  window.addEventListener("keydown", (event) => { if (event.isTrusted) keys.postMessage(++globalThis.lumikoKeysTaken); }, true);
})();)JS";
// Tells of each press and key the page takes, and of its first move of the pointer after one with no button held:
// the window keeps its tooltip away in between (platform/tooltip_gate.hpp). A press a page's handler cancels comes
// without its mousedown, a second button's without its pointerdown: either one tells of it. The window asks for the
// next move again once a list or menu of its own that lay over the view has gone (lumikoNextMove). A dialog, menu or
// popover put in the page (or made one), whatever put it there, is told of too ("open"), with the next move after it.
constexpr const char* kPointerScript = R"JS((() => {
  const pointer = window.webkit.messageHandlers.pointer;
  let moved = false;
  globalThis.lumikoNextMove = () => { moved = false; };
  const tell = (what) => {
    moved = false;
    pointer.postMessage(what);
  };
  const press = (event) => { if (event.isTrusted) tell("press"); };
  for (const type of ["pointerdown", "mousedown", "keydown"]) window.addEventListener(type, press, true);
  window.addEventListener("pointermove", (event) => {
    if (!event.isTrusted || moved || event.buttons !== 0) return;
    moved = true;
    pointer.postMessage("move");
  }, true);
  const opens = "[role=dialog],[role=alertdialog],[role=menu],[aria-modal=true],dialog[open]";
  const opened = (record) =>
    record.type === "attributes"
      ? record.target.matches(opens)
      : [...record.addedNodes].some((n) => n.nodeType === Node.ELEMENT_NODE && (n.matches(opens) || n.querySelector(opens)));
  new MutationObserver((records) => { if (records.some(opened)) tell("open"); })
    .observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["role", "aria-modal", "open"] });
})();)JS";

class GtkLoop final : public EventLoop {
 public:
  void post(std::function<void()> fn) override {
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void every(std::chrono::milliseconds period, std::function<void()> fn) override {
    auto* heap = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(period.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_CONTINUE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    auto* heap = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, delay.count())),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

class GtkPlatform;

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkPlatform& owner, std::string label, GtkWidget* window, WebKitWebView* view)
      : owner_(owner), label_(std::move(label)), window_(window), view_(view) {}
  const std::string& label() const override { return label_; }
  GtkPlatform& platform() const { return owner_; }
  void show() override { gtk_widget_show_all(window_); }
  void hide() override {
    // At every map GTK makes the window full screen or not as it was last asked, not as the window manager last
    // left it: a full screen the window manager ended came back, one it began was lost. The window comes back as it
    // leaves.
    GdkWindow* w = gtk_widget_get_window(window_);
    if (w && gtk_widget_get_mapped(window_)) {
      if (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) {
        gtk_window_fullscreen(GTK_WINDOW(window_));
      } else {
        gtk_window_unfullscreen(GTK_WINDOW(window_));
      }
    }
    gtk_widget_hide(window_);
  }
  void load_held_page() override {
    if (held_uri_.empty()) return;
    webkit_web_view_load_uri(view_, held_uri_.c_str());
    held_uri_.clear();
  }
  void hold_page(std::string uri) { held_uri_ = std::move(uri); }
  void set_webview_visible(bool visible) override {
    if (visible) {
      gtk_widget_show(GTK_WIDGET(view_));
    } else {
      gtk_widget_hide(GTK_WIDGET(view_));
    }
  }
  void focus() override { gtk_window_present(GTK_WINDOW(window_)); }
  void unminimize() override { gtk_window_deiconify(GTK_WINDOW(window_)); }
  void close() override;
  bool is_visible() const override { return gtk_widget_get_visible(window_); }
  bool is_minimized() const override {
    GdkWindow* w = gtk_widget_get_window(window_);
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
  }
  // Kept from the focus events themselves: while a focus-out is being handled,
  // GTK's own idea of the window's focus has not changed yet.
  bool has_focus() const override { return focused_; }
  void set_focused(bool focused) { focused_ = focused; }
  std::string title() const override {
    const char* t = gtk_window_get_title(GTK_WINDOW(window_));
    return t ? t : "";
  }
  std::expected<void, std::string> set_title(const std::string& title) override {
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return {};
  }
  std::expected<bool, std::string> is_fullscreen() const override {
    GdkWindow* w = gtk_widget_get_window(window_);
    return w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  // Whether a configure event brings a new size (rather than only a new place).
  bool resized_to(int width, int height) {
    if (width == width_ && height == height_) return false;
    width_ = width;
    height_ = height;
    return true;
  }
  std::expected<void, std::string> set_fullscreen(bool on) override {
    if (on) {
      gtk_window_fullscreen(GTK_WINDOW(window_));
    } else {
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    }
    return {};
  }
  // GTK sizes and positions are logical pixels already.
  std::expected<void, std::string> set_size(double width, double height) override {
    gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
    return {};
  }
  std::expected<void, std::string> set_position(double x, double y) override {
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(x), static_cast<int>(y));
    return {};
  }
  // Moves the window with the pointer while its button stays down.
  std::expected<void, std::string> start_dragging() override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::unexpected(std::string("no pointer to drag with"));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    return {};
  }
  void page_text(const std::string& selector, TextAnswer answer) override {
    // The selector goes in as a JSON string: it is data, never script.
    evaluate("(() => { const e = document.querySelector(" + nlohmann::json(selector).dump() +
                 "); return e === null ? null : e.textContent; })()",
             std::move(answer));
  }
  void page_box(const std::string& selector, TextAnswer answer) override { boxes(selector, false, std::move(answer)); }
  void page_boxes(const std::string& selector, TextAnswer answer) override { boxes(selector, true, std::move(answer)); }
  void page_act(const nlohmann::json& action, TextAnswer answer) override {
    // The action goes in as a JSON value: data for this fixed script, never script itself.
    static constexpr const char* kAct = R"JS(((a) => {
  if (a.watchPolicy) {
    let out = document.getElementById("test-policy-violations");
    if (!out) {
      out = document.createElement("div");
      out.id = "test-policy-violations";
      out.hidden = true;
      document.body.append(out);
      document.addEventListener("securitypolicyviolation", (e) => { out.textContent += e.effectiveDirective + " " + e.blockedURI + "\n"; });
    }
    return "done";
  }
  if (a.busy) {
    // Keeps the page's thread from its next turn for that many milliseconds, as a page at heavy work would.
    setTimeout(() => { const end = performance.now() + a.busy; while (performance.now() < end); }, 0);
    return "done";
  }
  if (a.timing) {
    const marks = performance.getEntriesByType("mark").map((e) => ({ name: e.name, start: e.startTime }));
    return JSON.stringify({ origin: performance.timeOrigin, marks });
  }
  const all = [...document.querySelectorAll(a.selector)];
  const e = typeof a.text === "string" ? all.find((x) => x.textContent.trim() === a.text) : all[0];
  if (!e) return null;
  if (a.read === "value") return String(e.value ?? "");
  if (a.drop) {
    const bytes = Uint8Array.from(atob(a.drop.data), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], a.drop.name, { type: a.drop.type }));
    for (const type of ["dragover", "drop"]) e.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  } else {
    e.click();
  }
  return "done";
}))JS";
    evaluate(std::string(kAct) + "(" + action.dump() + ")", std::move(answer));
  }
  std::optional<WindowGeometry> geometry() const override {
    GtkWindow* window = GTK_WINDOW(window_);
    WindowGeometry g;
    g.scale = std::max(1, gtk_widget_get_scale_factor(window_));
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    g.outer = Rect{double(x), double(y), double(width), double(height)};
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkDisplay* display = gdk ? gdk_window_get_display(gdk) : gdk_display_get_default();
    if (gdk && gtk_widget_get_realized(window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      g.outer = Rect{double(frame.x), double(frame.y), double(frame.width), double(frame.height)};
    }
    g.inner = Rect{g.outer.x, g.outer.y, double(width), double(height)};
    GdkMonitor* monitor = nullptr;
    if (display && gdk && gtk_widget_get_realized(window_)) monitor = gdk_display_get_monitor_at_window(display, gdk);
    if (display && !monitor) monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (monitor) {
      GdkRectangle area, work;
      gdk_monitor_get_geometry(monitor, &area);
      gdk_monitor_get_workarea(monitor, &work);
      g.monitor = Monitor{Rect{double(area.x), double(area.y), double(area.width), double(area.height)},
                          Rect{double(work.x), double(work.y), double(work.width), double(work.height)},
                          display && monitor == gdk_display_get_primary_monitor(display)};
      g.scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    }
    return g;
  }
  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }
  std::string source() const { return "webview:" + label_; }
  // The last press of a button or key in the page: a menu the page asks for afterwards opens for it, as GTK wants
  // a menu's trigger (Wayland places the menu by it; without one GTK warns on every menu).
  void keep_input(const GdkEvent* event) { last_input_.reset(gdk_event_copy(event)); }
  const GdkEvent* last_input() const { return last_input_.get(); }

  // A key, button or motion event for the web view: true when it is held back (behind keys still on their way to the
  // page), false when WebKit takes it now.
  bool input(const GdkEvent* event) {
    const GdkEventType type = gdk_event_get_event_type(event);
    const bool press = type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS;
    // A key the page left unhandled comes back from WebKit once more, for the window's own use: it passes untouched
    // (held, it would keep WebKit waiting to pass its next key to the window instead of the page).
    if (forwarded(event)) return false;
    if (type == GDK_BUTTON_PRESS) tooltips_.pressed();
    if (type == GDK_KEY_PRESS) tooltips_.key_pressed();
    if (!redelivering_) {
      const auto kind = type == GDK_KEY_PRESS      ? Keys::Kind::Key
                        : type == GDK_BUTTON_PRESS ? Keys::Kind::Press
                                                   : Keys::Kind::Follow;
      if (keys_.must_hold(kind)) {
        keys_.hold(kind, HeldEvent(gdk_event_copy(event)));
        ask_page();
        return true;
      }
      if (kind == Keys::Kind::Key) keys_.key_passed();
    }
    if (type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE) passed(event);
    if (press) keep_input(event);
    return false;
  }
  // The page's count of the keydowns it took.
  void page_took(std::uint64_t count) { deliver(keys_.page_took(count)); }
  // A new document in the view.
  void page_changed() {
    tooltips_.page_changed();
    deliver(keys_.page_changed());
  }
  // What the page tells of the input it took: "press" (a button press or a key), "open" (a dialog, menu or popover
  // put up) or "move" (its first move after one).
  void page_input(std::string_view what) {
    if (what == "move") ++page_moves_;
    const bool changed = what == "press"  ? tooltips_.page_pressed()
                         : what == "open" ? tooltips_.page_opened()
                                          : what == "move" && tooltips_.page_moved();
    // GTK asks the view again: a tooltip shown goes, one for where the pointer rests may come.
    if (changed) gtk_widget_trigger_tooltip_query(GTK_WIDGET(view_));
  }
  // Another widget of the program took a GTK grab over the view (the list WebKit shows for a select, a context menu
  // or any menu or modal dialog), or let it go.
  void grabbed(bool covered) {
    if (tooltips_.cover(covered)) gtk_widget_trigger_tooltip_query(GTK_WIDGET(view_));
    // the moves the page took meanwhile were made under the list or menu: the next one counts
    if (!covered)
      webkit_web_view_evaluate_javascript(view_, "globalThis.lumikoNextMove?.()", -1, kInputWorld, nullptr, nullptr, nullptr,
                                          nullptr);
  }
  // Whether the view may show its tooltip now; a refusal is counted for the tests.
  bool tooltip_allowed() {
    if (tooltips_.open()) return true;
    ++tooltips_refused_;
    return false;
  }
  TooltipRecord tooltips() const override { return {tooltips_refused_, tooltips_.covered(), page_moves_}; }
  void page_answered(std::uint64_t document, std::optional<std::uint64_t> count) {
    // While the page answers without having taken the keys, it is asked again a moment later.
    deliver(keys_.page_answered(document, count, Keys::Clock::now()), kAskAgain);
  }

 private:
  // The first matching element's box, or every one's with what page_boxes tells of it. In a script world of its own,
  // where window.devicePixelRatio is the web view's own: the page's world may see another (the end-to-end tests'
  // drawing limits set it there).
  void boxes(const std::string& selector, bool all, TextAnswer answer) {
    static constexpr const char* kBoxes = R"JS(((selector, all) => {
  const z = window.devicePixelRatio || 1;
  const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.x * z, y: r.y * z, width: r.width * z, height: r.height * z }; };
  if (!all) { const e = document.querySelector(selector); return e === null ? null : JSON.stringify(box(e)); }
  // the tooltip at a point: the closest title, or an SVG element's own <title>
  const titleAt = (e) => {
    for (; e; e = e.parentElement) {
      const own = e.getAttribute("title") ?? (e instanceof SVGElement ? e.querySelector(":scope > title")?.textContent : null);
      if (own) return own;
    }
    return "";
  };
  // where the element shows: the whole window pixel at its centre, else at the middle of a quarter of it, when
  // nothing lies over it there or a pixel away
  const inside = (e, x, y) => x >= 0 && y >= 0 && x < innerWidth && y < innerHeight && e.contains(document.elementFromPoint(x, y));
  const shownAt = (e) => {
    const r = e.getBoundingClientRect();
    for (const [u, v] of [[0.5, 0.5], [0.5, 0.25], [0.5, 0.75], [0.25, 0.5], [0.75, 0.5]]) {
      const x = Math.round((r.x + u * r.width) * z) / z, y = Math.round((r.y + v * r.height) * z) / z;
      if ([[0, 0], [1, 0], [-1, 0], [0, 1], [0, -1]].every(([dx, dy]) => inside(e, x + dx / z, y + dy / z)))
        return { at: document.elementFromPoint(x, y), point: { x: x * z, y: y * z } };
    }
    return null;
  };
  return JSON.stringify([...document.querySelectorAll(selector)].map((e) => {
    const label = e.labels?.[0]?.textContent.replace(e.textContent, "");
    const name = e.getAttribute("aria-label") || label || e.getAttribute("data-name") || (e.innerText ?? e.textContent);
    const shown = shownAt(e);
    return { ...box(e), name: (name ?? "").replace(/\s+/g, " ").trim().slice(0, 60), shown: shown !== null,
             point: shown?.point ?? null, title: shown ? titleAt(shown.at) : "", hovered: e.matches(":hover"),
             focused: e.contains(document.activeElement) };
  }));
}))JS";
    evaluate(std::string(kBoxes) + "(" + nlohmann::json(selector).dump() + ", " + (all ? "true" : "false") + ")",
             std::move(answer), "lumiko-test");
  }

  // Runs the script in the page's own script world, or in the named one (the same document, other globals).
  void evaluate(const std::string& script, TextAnswer answer, const char* world = nullptr) {
    auto* held = new TextAnswer(std::move(answer));
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, world, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<TextAnswer> done(static_cast<TextAnswer*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            std::string message = error ? error->message : "the page did not answer";
            if (error) g_error_free(error);
            (*done)(std::unexpected(message));
            return;
          }
          std::optional<std::string> text;
          if (jsc_value_is_string(value)) {
            gchar* chars = jsc_value_to_string(value);
            text = chars;
            g_free(chars);
          }
          g_object_unref(value);
          (*done)(text);
        },
        held);
  }

  // Asks the page for its count of keys taken while events are held (the answer comes in page_answered), after
  // `delay`.
  void ask_page(std::chrono::milliseconds delay = {});
  static constexpr std::chrono::milliseconds kAskAgain{50};

  // Gives held events to the web view in their order; they pass input() untouched.
  void deliver(auto events, std::chrono::milliseconds ask_after = {}) {
    for (auto& event : events) {
      if (!gtk_widget_get_realized(GTK_WIDGET(view_))) continue;
      redelivering_ = true;
      gtk_widget_event(GTK_WIDGET(view_), event.get());
      redelivering_ = false;
    }
    ask_page(ask_after);
  }

  // A key event as WebKit copies it.
  struct KeySeen {
    GdkEventType type;
    guint32 time;
    guint16 code;
    guint keyval;
    bool operator==(const KeySeen&) const = default;
  };
  static KeySeen seen(const GdkEvent* event) {
    return {gdk_event_get_event_type(event), event->key.time, event->key.hardware_keycode, event->key.keyval};
  }
  // Notes a key event passed to WebKit, which may give it back (the last few are kept).
  void passed(const GdkEvent* event) {
    if (keys_seen_.size() == 64) keys_seen_.pop_front();
    keys_seen_.push_back(seen(event));
  }
  // Whether the key event is one WebKit gives back, passed to it before.
  bool forwarded(const GdkEvent* event) {
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type != GDK_KEY_PRESS && type != GDK_KEY_RELEASE) return false;
    const auto it = std::find(keys_seen_.begin(), keys_seen_.end(), seen(event));
    if (it == keys_seen_.end()) return false;
    keys_seen_.erase(it);
    return true;
  }

  GtkPlatform& owner_;
  std::string label_;
  GtkWidget* window_;
  WebKitWebView* view_;
  std::string held_uri_;  // the page the view loads when asked to, or empty
  bool focused_ = false;
  int width_ = -1, height_ = -1;
  struct FreeEvent {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
  };
  using HeldEvent = std::unique_ptr<GdkEvent, FreeEvent>;
  using Keys = KeyOrder<HeldEvent>;
  std::unique_ptr<GdkEvent, FreeEvent> last_input_;
  Keys keys_;
  std::deque<KeySeen> keys_seen_;
  bool redelivering_ = false;
  TooltipGate tooltips_;
  std::uint64_t tooltips_refused_ = 0;
  std::uint64_t page_moves_ = 0;
};

class GtkPlatform final : public Platform {
 public:
  explicit GtkPlatform(const GtkSettings& settings) : settings_(settings) {}

  std::expected<void, std::string> init() {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
    // The pages' reduced-motion query follows GTK's animation setting; take it from the desktop's.
    if (read_desktop_appearance(*gsettings_desktop_settings()).reduce_motion)
      g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    prefer_cpu_painting_without_gpu();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", settings_.web_data_dir.c_str(), "base-cache-directory",
                                        settings_.web_cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(
        context_, kScheme,
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkPlatform*>(self)->serve(request); }, this,
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_unix_signal_add(SIGTERM, &GtkPlatform::on_signal, this);
    g_unix_signal_add(SIGINT, &GtkPlatform::on_signal, this);
    return {};
  }

  void attach(App& app) override {
    app_ = &app;
    if (const auto& icon = app.settings().default_icon) set_default_icon(*icon);
  }
  EventLoop& loop() override { return loop_; }

  void add_page_script(std::string script) override { page_scripts_.push_back(std::move(script)); }
  void load_page_later(std::string label) override { pages_later_.insert(std::move(label)); }

  std::expected<Window*, std::string> create_window(const WindowRecord& record) override {
    if (windows_.contains(record.label)) return std::unexpected("a window labelled “" + record.label + "” exists");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const char* allow[] = {"lumiko://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(kDialogScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // A script of the input world, and the window's handler of what it tells.
    const auto listen = [&](const char* source, const char* handler, GCallback heard) {
      WebKitUserScript* told = webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kInputWorld,
                                                                allow, nullptr);
      webkit_user_content_manager_add_script(content, told);
      webkit_user_script_unref(told);
      webkit_user_content_manager_register_script_message_handler_in_world(content, handler, kInputWorld);
      g_signal_connect(content, ("script-message-received::" + std::string(handler)).c_str(), heard, this);
    };
    listen(kKeyCountScript, "keys", G_CALLBACK(&GtkPlatform::on_keys_taken));
    listen(kPointerScript, "pointer", G_CALLBACK(&GtkPlatform::on_pointer_taken));
    for (const auto& text : page_scripts_) {
      WebKitUserScript* added = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(content, added);
      webkit_user_script_unref(added);
    }

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* ws = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(ws, settings_.devtools);
    webkit_settings_set_enable_webgl(ws, TRUE);
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
    if (!record.background.empty()) {
      GdkRGBA rgba;
      if (gdk_rgba_parse(&rgba, record.background.c_str())) webkit_web_view_set_background_color(view, &rgba);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), record.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(record.width), static_cast<int>(record.height));
    gtk_window_set_resizable(GTK_WINDOW(window), record.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), record.decorations);
    // A dialog's frame offers no minimise button.
    if (!record.minimizable) gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (record.always_on_top) gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    if (record.all_workspaces) gtk_window_stick(GTK_WINDOW(window));
    if (record.skip_taskbar) {
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    }
    if (record.min_width || record.min_height) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<int>(record.min_width.value_or(0));
      geometry.min_height = static_cast<int>(record.min_height.value_or(0));
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (record.dark_theme) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    }
    if (!record.background.empty()) {
      GdkRGBA rgba;
      if (gdk_rgba_parse(&rgba, record.background.c_str())) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_override_background_color(window, GTK_STATE_FLAG_NORMAL, &rgba);
        G_GNUC_END_IGNORE_DEPRECATIONS
      }
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    auto impl = std::make_unique<GtkWindowImpl>(*this, record.label, window, view);
    auto* raw = impl.get();
    windows_.emplace(record.label, std::move(impl));
    labels_[view] = record.label;

    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkPlatform::on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkPlatform::on_load_changed), this);
    for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "key-press-event",
                               "key-release-event"})
      g_signal_connect(view, signal, G_CALLBACK(&GtkPlatform::on_input), raw);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(&GtkPlatform::on_query_tooltip), raw);
    g_signal_connect(view, "grab-notify", G_CALLBACK(&GtkPlatform::on_grab_notify), raw);
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkPlatform::on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkPlatform::on_destroy), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkPlatform::on_focus_in), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkPlatform::on_focus_out), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&GtkPlatform::on_window_state), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkPlatform::on_configure), this);

    std::string url = record.url;
    if (!url.starts_with("/")) url = "/" + url;
    std::string page = std::string(kOrigin) + url;
    if (pages_later_.contains(record.label)) raw->hold_page(std::move(page));
    else webkit_web_view_load_uri(view, page.c_str());
    if (record.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (record.visible) gtk_widget_show_all(window);
    return raw;
  }

  Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  void quit(int code) override {
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
    quit_requested_ = true;
    // GTK runs some message boxes of its own in a loop of their own (the open dialog's "The folder contents could
    // not be displayed"): the program stays inside that loop until the box is answered, so it is closed here, as
    // its user would close it. The program's own boxes are never modal and answer through their signals.
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) g_object_ref(it->data);
    for (GList* it = all; it; it = it->next)
      if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_window_get_modal(GTK_WINDOW(it->data)) &&
          gtk_widget_get_visible(GTK_WIDGET(it->data)))
        gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_DELETE_EVENT);
    g_list_free_full(all, g_object_unref);
  }

  void run_loop() override {
    if (!quit_requested_) gtk_main();
  }

  // WebKit's web and network processes would otherwise notice the program's end only when their connection
  // drops, and go on (writing their caches into the user's folders) for a while after it. Each view's web process
  // is ended, then every child left gets SIGTERM and at most 3 s before it is killed.
  void end_children() override {
    for (auto& [label, w] : windows_) webkit_web_view_terminate_web_process(w->view());
    if (const int killed = end_child_processes(std::chrono::seconds(3)); killed > 0)
      std::fprintf(stderr, "lumiko: %d child process(es) did not end within 3 s and were killed\n", killed);
  }

  void message_dialog(std::string title, std::string message) override {
    GtkWidget* dialog = gtk_message_dialog_new(active_window(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
  }

  void ask_dialog(std::string title, std::string message, std::function<void(bool)> answer) override {
    GtkWidget* dialog = gtk_message_dialog_new(active_window(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_YES_NO, "%s", message.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* heap = new std::function<void(bool)>(std::move(answer));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          auto* fn = static_cast<std::function<void(bool)>*>(data);
          if (*fn) (*fn)(response == GTK_RESPONSE_YES);
          *fn = nullptr;
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        heap, [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
  }

  void file_dialog(FileDialogOptions options, std::function<void(std::vector<std::string>)> answer) override {
    GtkFileChooserAction action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                  : options.save    ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                                active_window(), action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, options.multiple && !options.save);
    gtk_file_chooser_set_create_folders(fc, options.create_folders ? TRUE : FALSE);
    if (options.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (!options.default_path.empty()) {
      if (options.save) {
        gchar* dir = g_path_get_dirname(options.default_path.c_str());
        gchar* base = g_path_get_basename(options.default_path.c_str());
        if (std::strcmp(dir, ".") != 0) gtk_file_chooser_set_current_folder(fc, dir);
        gtk_file_chooser_set_current_name(fc, base);
        g_free(dir);
        g_free(base);
      } else {
        gtk_file_chooser_set_current_folder(fc, options.default_path.c_str());
      }
    }
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(fc, filter);
    }
    auto* heap = new std::function<void(std::vector<std::string>)>(std::move(answer));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       auto* fn = static_cast<std::function<void(std::vector<std::string>)>*>(data);
                       std::vector<std::string> paths;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         for (GSList* it = files; it; it = it->next) {
                           paths.emplace_back(static_cast<char*>(it->data));
                           g_free(it->data);
                         }
                         g_slist_free(files);
                       }
                       (*fn)(std::move(paths));
                       delete fn;
                       g_object_unref(d);
                     }),
                     heap);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void popup_menu(std::string_view label, std::vector<PopupEntry> entries,
                  std::function<void(std::optional<std::string>)> answer) override {
    auto it = windows_.find(std::string(label));
    GdkWindow* gdk = it == windows_.end() ? nullptr : gtk_widget_get_window(it->second->widget());
    if (!gdk || entries.empty()) return answer(std::nullopt);
    // The menu answers once: with the activated item's id, or with none once it closed without one.
    struct Pending {
      std::function<void(std::optional<std::string>)> answer;
      void give(std::optional<std::string> chosen) {
        if (!answer) return;
        auto fn = std::move(answer);
        answer = nullptr;
        fn(std::move(chosen));
      }
    };
    auto pending = std::make_shared<Pending>(Pending{std::move(answer)});
    using Choice = std::pair<std::shared_ptr<Pending>, std::string>;
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_attach_to_widget(GTK_MENU(menu), it->second->widget(), nullptr);
    for (const auto& entry : entries) {
      if (entry.separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      auto* chosen = new Choice(pending, entry.id);
      g_signal_connect_data(
          item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* c = static_cast<Choice*>(data);
            c->first->give(c->second);
          }),
          chosen, [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); },
          GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // "deactivate" comes before the item's "activate" (GTK closes the menu, then activates the item), so both the
    // answer of none and the menu's end wait for the loop to run once: destroying the menu here would take the
    // item's "activate" handler with it, and every choice would come back as none.
    struct Closing {
      std::shared_ptr<Pending> pending;
      GtkWidget* menu;
    };
    auto* closing = new std::shared_ptr<Pending>(pending);
    g_signal_connect_data(
        menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
          auto* after = new Closing(*static_cast<std::shared_ptr<Pending>*>(data), GTK_WIDGET(g_object_ref(shell)));
          g_idle_add_full(
              G_PRIORITY_DEFAULT_IDLE,
              +[](gpointer d) -> gboolean {
                auto* c = static_cast<Closing*>(d);
                c->pending->give(std::nullopt);
                gtk_widget_destroy(c->menu);
                return G_SOURCE_REMOVE;
              },
              after,
              [](gpointer d) {
                auto* c = static_cast<Closing*>(d);
                g_object_unref(c->menu);
                delete c;
              });
        }),
        closing, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(menu);
    // At the pointer, placed by a rectangle in the window, for the press that led the page to ask for it.
    gint x = 0;
    gint y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) gdk_window_get_device_position(gdk, pointer, &x, &y, nullptr);
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &at, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST,
                           it->second->last_input());
  }

  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle geometry, work;
      gdk_monitor_get_geometry(m, &geometry);
      gdk_monitor_get_workarea(m, &work);
      out.push_back(Monitor{Rect{double(geometry.x), double(geometry.y), double(geometry.width), double(geometry.height)},
                            Rect{double(work.x), double(work.y), double(work.width), double(work.height)},
                            m == primary || (primary == nullptr && i == 0)});
    }
    return out;
  }

  std::optional<Point> pointer_position() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point{double(x), double(y)};
  }

  std::expected<std::unique_ptr<Tray>, std::string> create_tray(const TraySpec& spec, TrayEvents events) override {
    return make_sni_tray(spec, std::move(events));
  }

  GtkWindowImpl* by_view(WebKitWebView* view) {
    auto it = labels_.find(view);
    if (it == labels_.end()) return nullptr;
    auto w = windows_.find(it->second);
    return w == windows_.end() ? nullptr : w->second.get();
  }

  void forget(GtkWindowImpl* window) {
    if (app_) app_->ipc().drop_source(window->source());
    labels_.erase(window->view());
    windows_.erase(window->label());
  }

 private:
  // Windows created without an icon of their own show this one.
  static void set_default_icon(const RgbaImage& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4) return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }

  GtkWindow* active_window() {
    for (auto& [label, w] : windows_) {
      if (gtk_window_is_active(GTK_WINDOW(w->widget()))) return GTK_WINDOW(w->widget());
    }
    return nullptr;
  }

  GtkWindowImpl* by_widget(GtkWidget* widget) {
    for (auto& [label, w] : windows_)
      if (w->widget() == widget) return w.get();
    return nullptr;
  }

  static bool own_uri(const char* uri) { return uri && std::strncmp(uri, "lumiko://localhost/", 19) == 0; }

  void serve(WebKitURISchemeRequest* request) {
    g_object_ref(request);
    auto finish = [request](Response r) {
      const auto size = static_cast<gint64>(r.size());
      // The body and its tail's parts are read one after the other, none copied.
      GInputStream* stream = g_memory_input_stream_new();
      for (GBytes* part : take_parts(r)) {
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), part);
        g_bytes_unref(part);
      }
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
      webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
      // WebKit takes the bare type here; the full value (with its charset) goes in the headers.
      const std::string mime = r.content_type.substr(0, r.content_type.find(';'));
      webkit_uri_scheme_response_set_content_type(response, mime.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
      for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_object_unref(request);
    };

    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    const bool our_host = parsed && g_uri_get_host(parsed) && std::strcmp(g_uri_get_host(parsed), "localhost") == 0;
    Request req;
    if (parsed) {
      req.path = g_uri_get_path(parsed);
      g_uri_unref(parsed);
    }
    if (!our_host) return finish(text_response(404, "not found"));
    if (req.path.empty()) req.path = "/";
    req.method = webkit_uri_scheme_request_get_http_method(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) read_headers(headers, req.headers);
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      // No more than the call's limit is ever read: a longer body is refused.
      const std::string* command = req.header("lumiko-command");
      const std::size_t cap = app_ ? app_->ipc().body_limit(command ? *command : std::string()) : 0;
      std::uint8_t buffer[16384];
      gssize n;
      bool too_large = false;
      while ((n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
        if (req.body.size() + static_cast<std::size_t>(n) > cap) {
          too_large = true;
          break;
        }
        req.body.insert(req.body.end(), buffer, buffer + n);
      }
      g_object_unref(body);
      if (too_large) {
        std::vector<std::uint8_t>().swap(req.body);
        return finish(text_response(413, "the call's arguments are larger than " + std::to_string(cap) + " bytes"));
      }
    }

    Peer peer;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (GtkWindowImpl* w = view ? by_view(view) : nullptr) {
      peer.window = w->label();
      peer.source = w->source();
      // Calls count only from a page of our own origin in one of our windows.
      const std::string* origin = req.header("origin");
      peer.own_origin = own_uri(webkit_web_view_get_uri(view)) && (!origin || *origin == kOrigin);
    }
    if (!app_) return finish(text_response(503, "starting"));
    app_->origin().handle(std::move(req), peer, finish);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_uri(uri)) return FALSE;
    // Another origin never loads in our windows: addresses go to the browser.
    webkit_policy_decision_ignore(decision);
    if (uri && (std::strncmp(uri, "https://", 8) == 0 || std::strncmp(uri, "http://", 7) == 0)) {
      (void)open_in_browser(uri);
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* p = static_cast<GtkPlatform*>(self);
    if (event == WEBKIT_LOAD_COMMITTED) {
      if (GtkWindowImpl* w = p->by_view(view)) w->page_changed();
      return;
    }
    if (event != WEBKIT_LOAD_STARTED) return;
    // A new document: the pages the view showed before are gone.
    if (GtkWindowImpl* w = p->by_view(view); w && p->app_) p->app_->ipc().drop_source(w->source());
  }

  static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer window) {
    return static_cast<GtkWindowImpl*>(window)->input(event) ? TRUE : FALSE;
  }

  // A page's count of keydowns taken, heard only from a page of our own origin.
  static void on_keys_taken(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_number(value)) return;
    const double count = jsc_value_to_double(value);
    if (!(count >= 0 && count < 9.0e15)) return;
    if (GtkWindowImpl* w = static_cast<GtkPlatform*>(self)->own_page(content)) w->page_took(static_cast<std::uint64_t>(count));
  }

  // What a page tells of the presses and moves it took, heard only from a page of our own origin.
  static void on_pointer_taken(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GtkWindowImpl* w = static_cast<GtkPlatform*>(self)->own_page(content);
    if (!w) return;
    gchar* what = jsc_value_to_string(value);
    w->page_input(what);
    g_free(what);
  }

  // The window whose view has this content manager, while it shows a page of our own origin.
  GtkWindowImpl* own_page(WebKitUserContentManager* content) {
    for (auto& [label, w] : windows_) {
      if (webkit_web_view_get_user_content_manager(w->view()) != content) continue;
      return own_uri(webkit_web_view_get_uri(w->view())) ? w.get() : nullptr;
    }
    return nullptr;
  }

  // Runs in place of WebKit's own answer, which shows the title it last read: stopped, no tooltip shows. Let
  // through, WebKit answers here, and GTK may be asked again (platform/tooltip_requery.hpp).
  static gboolean on_query_tooltip(GtkWidget* view, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                   gpointer window) {
    auto* w = static_cast<GtkWindowImpl*>(window);
    g_signal_stop_emission_by_name(view, "query-tooltip");
    if (!w->tooltip_allowed()) return FALSE;
    w->platform().tooltip_requery_.asked(tooltip);
    const gboolean shows = GTK_WIDGET_GET_CLASS(view)->query_tooltip(view, x, y, keyboard, tooltip);
    if (shows) fit_hidden_tooltip_windows();
    return shows;
  }

  // GTK places a tooltip by the size its window has before it shows it, and a hidden tooltip window keeps the size
  // of the title it showed last until it shows again: the next title, wider or narrower, stood off the pointer by
  // half the difference. So once the view has handed GTK its title, a hidden tooltip window takes that title's size.
  static void fit_hidden_tooltip_windows() {
    static const GType tooltip_window = g_type_from_name("GtkTooltipWindow");
    if (tooltip_window == 0) return;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr; l = l->next) {
      auto* widget = GTK_WIDGET(l->data);
      if (!G_TYPE_CHECK_INSTANCE_TYPE(widget, tooltip_window) || gtk_widget_get_visible(widget) ||
          !gtk_widget_get_realized(widget)) {
        continue;
      }
      GtkRequisition natural;
      gtk_widget_get_preferred_size(widget, nullptr, &natural);
      gdk_window_resize(gtk_widget_get_window(widget), natural.width, natural.height);
    }
    g_list_free(windows);
  }

  // GTK tells the view when a grab of another widget shadows it, and when that ends.
  static void on_grab_notify(GtkWidget*, gboolean was_grabbed, gpointer window) {
    static_cast<GtkWindowImpl*>(window)->grabbed(!was_grabbed);
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* p = static_cast<GtkPlatform*>(self);
    GtkWindowImpl* w = p->by_widget(widget);
    if (!w || !p->app_) return FALSE;
    bool prevent = false;
    WindowEvent event{WindowEventKind::CloseRequested};
    event.prevent_close = &prevent;
    p->app_->dispatch_window_event(w->label(), event);
    return prevent ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget* widget, gpointer self) {
    auto* p = static_cast<GtkPlatform*>(self);
    GtkWindowImpl* w = p->by_widget(widget);
    if (!w) return;
    const std::string label = w->label();
    p->forget(w);
    if (p->app_) {
      WindowEvent event{WindowEventKind::Destroyed};
      p->app_->dispatch_window_event(label, event);
    }
  }

  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self) {
    return static_cast<GtkPlatform*>(self)->focus_event(widget, true);
  }
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self) {
    return static_cast<GtkPlatform*>(self)->focus_event(widget, false);
  }
  gboolean focus_event(GtkWidget* widget, bool focused) {
    GtkWindowImpl* w = by_widget(widget);
    if (w) w->set_focused(focused);
    if (w && app_) {
      WindowEvent event{WindowEventKind::Focused};
      event.focused = focused;
      app_->dispatch_window_event(w->label(), event);
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* state, gpointer self) {
    auto* p = static_cast<GtkPlatform*>(self);
    GtkWindowImpl* w = p->by_widget(widget);
    if (!w || !p->app_) return FALSE;
    const std::string label = w->label();
    if (state->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
      WindowEvent event{(state->new_window_state & GDK_WINDOW_STATE_ICONIFIED) ? WindowEventKind::Minimized
                                                                               : WindowEventKind::Restored};
      p->app_->dispatch_window_event(label, event);
    }
    // Entering or leaving full screen need not change the size (the window manager may refuse it): the page
    // hears of it as a resize all the same.
    if (state->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
      WindowEvent event{WindowEventKind::Resized};
      p->app_->dispatch_window_event(label, event);
    }
    return FALSE;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* configure, gpointer self) {
    auto* p = static_cast<GtkPlatform*>(self);
    GtkWindowImpl* w = p->by_widget(widget);
    if (!w || !p->app_ || !w->resized_to(configure->width, configure->height)) return FALSE;
    WindowEvent event{WindowEventKind::Resized};
    p->app_->dispatch_window_event(w->label(), event);
    return FALSE;
  }

  static gboolean on_signal(gpointer self) {
    auto* p = static_cast<GtkPlatform*>(self);
    if (p->app_) p->app_->exit(0);
    return G_SOURCE_CONTINUE;
  }

  GtkSettings settings_;
  std::vector<std::string> page_scripts_;
  std::set<std::string> pages_later_;
  GtkLoop loop_;
  App* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  TooltipRequery tooltip_requery_;  // outlives the windows
  std::map<std::string, std::unique_ptr<GtkWindowImpl>> windows_;
  std::map<WebKitWebView*, std::string> labels_;
  int exit_code_ = 0;
  bool quit_requested_ = false;
};

void GtkWindowImpl::close() { gtk_widget_destroy(window_); }


// A question for a view's page: its count of keys taken, for the document it showed when asked.
struct KeysQuestion {
  GtkPlatform* platform;
  WebKitWebView* view;  // a reference of its own
  std::uint64_t document;
  ~KeysQuestion() { g_object_unref(view); }
};

void ask_keys_taken(KeysQuestion* question) {
  webkit_web_view_evaluate_javascript(
      question->view, "globalThis.lumikoKeysTaken ?? 0", -1, kInputWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<KeysQuestion> asked(static_cast<KeysQuestion*>(data));
        auto* view = WEBKIT_WEB_VIEW(source);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
        std::optional<std::uint64_t> count;
        if (value && jsc_value_is_number(value)) {
          const double n = jsc_value_to_double(value);
          if (n >= 0 && n < 9.0e15) count = static_cast<std::uint64_t>(n);
        }
        if (value) g_object_unref(value);
        // The window may have gone meanwhile.
        if (GtkWindowImpl* w = asked->platform->by_view(view)) w->page_answered(asked->document, count);
      },
      question);
}


void GtkWindowImpl::ask_page(std::chrono::milliseconds delay) {
  const auto document = keys_.question();
  if (!document) return;
  auto* question = new KeysQuestion{&owner_, WEBKIT_WEB_VIEW(g_object_ref(view_)), *document};
  if (delay.count() <= 0) return ask_keys_taken(question);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        auto* q = static_cast<KeysQuestion*>(data);
        ask_keys_taken(new KeysQuestion{q->platform, WEBKIT_WEB_VIEW(g_object_ref(q->view)), q->document});
        return G_SOURCE_REMOVE;
      },
      question, [](gpointer data) { delete static_cast<KeysQuestion*>(data); });
}

}  // namespace

std::expected<std::unique_ptr<Platform>, std::string> make_gtk_platform(const GtkSettings& settings) {
  auto platform = std::make_unique<GtkPlatform>(settings);
  if (auto ok = platform->init(); !ok) return std::unexpected(ok.error());
  return platform;
}

}  // namespace lumiko::platform
