#pragma once
// Asks GTK once more for the tooltip under the pointer where GTK itself drops a web view's tooltip that is due.
//
// A web view learns the title under the pointer only once its page has looked at a move, and then hands it to GTK
// and asks GTK to show it. GTK drops that tooltip in two ways, and a pointer resting on a control then got none
// until it moved again:
// - GTK asks the view at the move itself, before the page has looked at it: WebKit answers with the title and box of
//   where the pointer was, and GTK keeps that box as the tooltip's area. When WebKit then asks for the title of the
//   new place, GTK finds the pointer outside the area it kept and drops the tooltip it was to show. A pointer going
//   in one move from something with a title onto a control never got that control's tooltip.
// - Half a second after a tooltip went, GTK ends its quick showing of the next one and with it a tooltip still due.
//   A pointer landing on a control a moment before that got none.
// So after each question GTK asks outside a pointer event (WebKit handing over a new title, GTK's own timer), GTK is
// asked again once the loop is idle, when the area it keeps is that title's own. And when GTK ends its tooltip, it
// is asked again, as for a move: the title under the resting pointer shows after the usual delay. Only a question
// the window let through leads to another; each goes through the window's gate (platform/tooltip_gate.hpp) as GTK's
// own do, so no tooltip comes back over what a press, a page's dialog or a list opened.

#include <gtk/gtk.h>

namespace lumiko::platform {

class TooltipRequery {
 public:
  TooltipRequery() = default;
  TooltipRequery(const TooltipRequery&) = delete;
  TooltipRequery& operator=(const TooltipRequery&) = delete;
  ~TooltipRequery() {
    if (watched_) g_object_weak_unref(G_OBJECT(watched_), &TooltipRequery::ended, this);
    if (idle_) g_source_remove(idle_);
  }

  // GTK asks a view for its tooltip, which the view may show.
  void asked(GtkTooltip* tooltip) {
    watch(tooltip);
    if (asking_) return;
    // at a pointer event GTK asks before the page has looked at the pointer: the title that follows asks again
    if (GdkEvent* event = gtk_get_current_event()) {
      gdk_event_free(event);
      return;
    }
    ask_soon();
  }

 private:
  // GTK keeps one tooltip for the display, which it ends half a second after the last one shown went.
  void watch(GtkTooltip* tooltip) {
    if (tooltip == watched_) return;
    if (watched_) g_object_weak_unref(G_OBJECT(watched_), &TooltipRequery::ended, this);
    watched_ = tooltip;
    g_object_weak_ref(G_OBJECT(watched_), &TooltipRequery::ended, this);
  }
  static void ended(gpointer self, GObject*) {
    auto* requery = static_cast<TooltipRequery*>(self);
    requery->watched_ = nullptr;
    requery->ask_soon();
  }
  void ask_soon() {
    if (!idle_) idle_ = g_idle_add_full(G_PRIORITY_DEFAULT, &TooltipRequery::ask, this, nullptr);
  }
  static gboolean ask(gpointer self) {
    auto* requery = static_cast<TooltipRequery*>(self);
    requery->idle_ = 0;
    requery->asking_ = true;
    gtk_tooltip_trigger_tooltip_query(gdk_display_get_default());
    requery->asking_ = false;
    return G_SOURCE_REMOVE;
  }

  GtkTooltip* watched_ = nullptr;
  guint idle_ = 0;
  bool asking_ = false;
};

}  // namespace lumiko::platform
