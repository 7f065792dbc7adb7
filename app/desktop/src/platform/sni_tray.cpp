/*
 * Puts a status item and its menu on the session bus and tells the owner when a tray host begins
 * or stops showing it. make_sni_tray constructs the tray and runs start, which exports the object
 * and the menu, settles the bus name and then watches for the watcher. After that the main loop
 * drives it: the watcher appears, the item registers, the host is asked for, and set_state reports
 * a change. The exported menu and the GTK pop-up are both built from spec_.menu and both end in
 * chose. Callbacks hold a bare pointer to the tray, so it must stay at one address.
 */
#include "platform/sni_tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop_settings.hpp"
#include "platform/glib_error.hpp"

namespace lumiko::platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// Used twice, for the menu server and for the item's Menu property; the two must agree or a host
// looks for the menu in the wrong place.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls and property reads against this description before the handlers run.
// A property added here also needs a branch in on_get_property, and its type must match what that
// branch returns.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// With no elements there is nothing to infer a type from, so it is given explicitly. The result is
// a floating reference, taken over by whatever receives it.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

class SniTray final : public Tray {
 public:
  SniTray(TraySpec spec, TrayEvents events) : spec_(std::move(spec)), events_(std::move(events)) {}

  // Each handle is tested because start can fail halfway and leave the rest unset. The bus
  // reference goes last, since unsubscribing and unregistering need the connection.
  ~SniTray() override {
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (bus_) {
      for (guint id : signal_ids_) g_dbus_connection_signal_unsubscribe(bus_, id);
      if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
    }
    // Calls still under way finish later with a cancelled error. Their callbacks see that error
    // and return without touching the tray, which is gone by then.
    if (cancel_) {
      g_cancellable_cancel(cancel_);
      g_object_unref(cancel_);
    }
    if (menu_server_) g_object_unref(menu_server_);
    if (root_) g_object_unref(root_);
    if (popup_) gtk_widget_destroy(popup_);
    if (bus_) g_object_unref(bus_);
  }

  // Changes the label in both places: spec_.menu, from which the next pop-up is built, and the
  // exported item, which libdbusmenu passes on to the host. Separators have no id and are skipped,
  // and an id the menu doesn't have changes nothing.
  void relabel(const std::vector<TrayMenuEntry>& entries) override {
    for (const TrayMenuEntry& entry : entries) {
      if (entry.id.empty()) continue;
      for (TrayMenuEntry& own : spec_.menu)
        if (own.id == entry.id) own.label = entry.label;
      if (auto item = items_.find(entry.id); item != items_.end())
        dbusmenu_menuitem_property_set(item->second, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
    }
  }

  // Meant to run once, right after construction. On an error it just returns: what was set up so
  // far is released by the destructor.
  std::expected<void, std::string> start() {
    // Asked first because g_bus_get_sync may try to launch a bus when none is running.
    if (!session_bus_reachable()) return std::unexpected(std::string("no session bus"));
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return std::unexpected(take_message(error, "no session bus"));
    cancel_ = g_cancellable_new();

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) return std::unexpected(take_message(error, "bad interface description"));
    // There is no setter because the properties are all declared read-only.
    static const GDBusInterfaceVTable vtable = {&SniTray::on_method, &SniTray::on_get_property, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(bus_, kItemPath, g_dbus_node_info_lookup_interface(node, kItemInterface),
                                                   &vtable, this, nullptr, &error);
    // The registration keeps its own reference to the interface description, so the parsed tree
    // can go whether or not registering worked.
    g_dbus_node_info_unref(node);
    if (!object_id_) return std::unexpected(take_message(error, "couldn't put the status item on the bus"));

    build_menu();

    // The item's own name, as the protocol suggests: org.kde.StatusNotifierItem-<pid>-<n>.
    name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // This call blocks, for five seconds at most. The name has to be settled before the watch
    // below, as on_watcher_appeared sends it to the watcher.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return std::unexpected(take_message(error, "couldn't take the status item's name"));
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    // 1 means the name is now ours and 4 that this connection already had it. An answer of 3, held
    // by another connection, leads to the unique name, something like :1.42.
    if (outcome != 1 && outcome != 4) {
      // Someone else holds it: the bus's own name for this connection serves as well.
      name_ = g_dbus_connection_get_unique_name(bus_);
    }

    // The watcher sends these when a tray host comes or goes, which can happen long after the item
    // was registered.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
      signal_ids_.push_back(g_dbus_connection_signal_subscribe(bus_, kWatcherName, kWatcherInterface, signal,
                                                               kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                               &SniTray::on_host_signal, this, nullptr));
    }
    // GLib calls one of the two handlers soon after this, depending on whether the watcher is
    // there, and again at each change. A watcher that starts late or restarts therefore needs no
    // polling.
    watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &SniTray::on_watcher_appeared, &SniTray::on_watcher_vanished, this,
                                               nullptr);
    return {};
  }

 private:
  // Fills two maps besides the menu itself: ids_ leads from libdbusmenu's number to the entry's id
  // when an item is chosen, and items_ leads from the entry's id to the item when it is
  // relabelled.
  void build_menu() {
    root_ = dbusmenu_menuitem_new();
    for (const TrayMenuEntry& entry : spec_.menu) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      if (entry.id.empty()) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
        ids_[dbusmenu_menuitem_get_id(item)] = entry.id;
        items_[entry.id] = item;  // the root holds it
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&SniTray::on_item_activated), this);
      }
      dbusmenu_menuitem_child_append(root_, item);
      // The root took its own reference on appending, so dropping ours leaves it as the owner. The
      // pointers in items_ are borrowed and hold only as long as root_ does.
      g_object_unref(item);
    }
    menu_server_ = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(menu_server_, root_);
  }

  void chose(const std::string& id) {
    if (events_.menu) events_.menu(id);
  }

  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    auto it = tray->ids_.find(dbusmenu_menuitem_get_id(item));
    if (it != tray->ids_.end()) tray->chose(it->second);
  }

  // The same menu as a pop-up of our own, for hosts that ask the item to show it.
  void pop_up_menu() {
    // Built anew at each request, so it shows the current labels; the one from the last request is
    // destroyed first.
    if (popup_) gtk_widget_destroy(popup_);
    popup_ = gtk_menu_new();
    for (const TrayMenuEntry& entry : spec_.menu) {
      GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
      if (!entry.id.empty()) {
        // The widget owns this copy of the id and frees it with g_free, so the handler doesn't
        // depend on the loop's entry.
        g_object_set_data_full(G_OBJECT(item), "lumiko-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                           const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "lumiko-id"));
                           if (id) static_cast<SniTray*>(self)->chose(id);
                         }),
                         this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(popup_), item);
    }
    gtk_widget_show_all(popup_);
    // GTK returns a copy of the event, which has to be freed here.
    if (GdkEvent* trigger = gtk_get_current_event()) {
      gtk_menu_popup_at_pointer(GTK_MENU(popup_), trigger);
      gdk_event_free(trigger);
      return;
    }
    // Asked over the bus (another process): there is no event of ours to pop up
    // from, so the menu opens at the pointer on the screen's root window.
    GdkDisplay* display = gdk_display_get_default();
    // Each step may come up empty, for instance on a seat without a pointer; the menu then stays
    // unshown until the next request replaces it.
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* root = gdk_get_default_root_window();
    if (!pointer || !root) return;
    GdkScreen* screen = nullptr;
    // A one-pixel rectangle moved to the pointer. With both anchors north-west, a pointer at 1200,
    // 20 puts the menu's top left corner at 1200, 20 if it fits there.
    GdkRectangle at{0, 0, 1, 1};
    gdk_device_get_position(pointer, &screen, &at.x, &at.y);
    gtk_menu_popup_at_rect(GTK_MENU(popup_), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    const std::string name = method;
    if (name == "Activate" || name == "ContextMenu") {
      gint32 x = 0, y = 0;
      g_variant_get(parameters, "(ii)", &x, &y);
      // The reply goes out before the handler or the menu runs, so the calling host doesn't wait
      // for them. A null value stands for an empty result.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (name == "Activate") {
        if (tray->events_.activate) tray->events_.activate(Point{double(x), double(y)});
      } else {
        tray->pop_up_menu();
      }
      return;
    }
    // SecondaryActivate and Scroll do nothing.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Converted afresh at each read. A 2 by 2 icon becomes one entry: 2, 2 and 16 bytes. An icon
  // whose data doesn't match its size gives no pixels and is left out, so the others still reach
  // the host.
  GVariant* pixmaps() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const RgbaImage& image : spec_.icons) {
      const std::vector<std::uint8_t> argb = argb32_pixels(image);
      if (argb.empty()) continue;
      // The bytes are copied into the variant, so argb may end with this pass of the loop.
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&builder, "(ii@ay)", gint32(image.width), gint32(image.height), bytes);
    }
    return g_variant_builder_end(&builder);
  }

  // The variants returned are floating and GDBus takes them over. A null result must come with the
  // error set, as at the end.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(tray->spec_.id.c_str());
    if (name == "Title") return g_variant_new_string(tray->spec_.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return tray->pixmaps();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName" || name == "IconThemePath")
      return g_variant_new_string("");
    // The @ in the format takes a finished variant, here the empty pixmap list, in place of values
    // to build one from.
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tray->spec_.tooltip.c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // The icon counts as shown only when the watcher has the item and a host is there. Only a change
  // of that is reported: going from neither to host alone calls nothing, and registration after
  // that reports true.
  void set_state(bool registered, bool host) {
    registered_ = registered;
    host_ = host;
    const bool shown = registered_ && host_;
    if (shown == shown_) return;
    shown_ = shown;
    if (events_.shown) events_.shown(shown);
  }

  // Runs at each return of the watcher, as a new one knows nothing of items registered with the
  // one before.
  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", tray->name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           tray->cancel_, &SniTray::on_registered, tray);
  }

  // Also called at the start when there is no watcher; shown_ is false then, so nothing is
  // reported.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<SniTray*>(self)->set_state(false, false);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      // Has to be known before self is used: a cancelled call means the tray has been destroyed.
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      if (!cancelled) std::fprintf(stderr, "lumiko: the tray didn't take the icon: %s\n", error->message);
      g_error_free(error);
      if (!cancelled) static_cast<SniTray*>(self)->set_state(false, false);
      return;
    }
    g_variant_unref(reply);
    auto* tray = static_cast<SniTray*>(self);
    // Set directly, not through set_state, because the host is still to be asked; on_host_answer
    // then reports both together.
    tray->registered_ = true;
    tray->ask_host();
  }

  // Whether a tray host shows the registered items.
  void ask_host() {
    g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, cancel_, &SniTray::on_host_answer,
                           this);
  }

  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      // A failed question counts as no host, while the registration stands.
      if (!cancelled) {
        auto* tray = static_cast<SniTray*>(self);
        tray->set_state(tray->registered_, false);
      }
      return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The property arrives wrapped in a variant, whose type the bus doesn't guarantee; anything
    // but a boolean counts as no host.
    const bool host = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    auto* tray = static_cast<SniTray*>(self);
    tray->set_state(tray->registered_, host);
  }

  static void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                             GVariant*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // One new host is enough to show the icon. When one leaves, another may remain, so the watcher
    // is asked instead of assuming none.
    if (std::string(signal) == "StatusNotifierHostRegistered") {
      tray->set_state(tray->registered_, true);
    } else if (tray->registered_) {
      tray->ask_host();
    }
  }

  TraySpec spec_;
  TrayEvents events_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  std::vector<guint> signal_ids_;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  GtkWidget* popup_ = nullptr;
  std::map<gint, std::string> ids_;
  std::map<std::string, DbusmenuMenuitem*> items_;  // by entry id
  std::string name_;
  bool registered_ = false;
  bool host_ = false;
  // The last state told to events_.shown. It starts as false, so a tray that never gets shown
  // reports nothing.
  bool shown_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> make_sni_tray(const TraySpec& spec, TrayEvents events) {
  auto tray = std::make_unique<SniTray>(spec, std::move(events));
  // On failure the half-started tray is destroyed on return, which undoes what start had set up.
  if (auto started = tray->start(); !started) return std::unexpected(started.error());
  return tray;
}

}  // namespace lumiko::platform
