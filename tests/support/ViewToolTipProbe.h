#pragma once
// Watches GTK's own view tooltips in ui and desktop tests: which tooltip window
// shows (a child of the surface the pointer is over, a popover's too) with its
// text, and the tooltip queries a widget received (through an emission hook, so
// the count does not depend on the order of the widget's own handlers).

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace orvane::test {

// The text of the view tooltip on screen, if one is.
inline std::optional<std::string> shownViewToolTipBelow(GtkWidget* root)
{
    if (!root)
        return std::nullopt;
    if (std::string(G_OBJECT_TYPE_NAME(root)) == "GtkTooltipWindow") {
        if (!gtk_widget_get_visible(root))
            return std::nullopt;
        std::string text;
        // Its label, wherever it sits inside.
        auto find = [&](auto&& self, GtkWidget* w) -> void {
            for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
                if (GTK_IS_LABEL(c) && gtk_widget_get_visible(c))
                    text += gtk_label_get_text(GTK_LABEL(c));
                self(self, c);
            }
        };
        find(find, root);
        return text;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (auto t = shownViewToolTipBelow(c))
            return t;
    return std::nullopt;
}

inline std::optional<std::string> shownViewToolTip()
{
    GList* windows = gtk_window_list_toplevels();
    std::optional<std::string> found;
    for (GList* l = windows; l && !found; l = l->next)
        found = shownViewToolTipBelow(GTK_WIDGET(l->data));
    g_list_free(windows);
    return found;
}

// Counts the tooltip queries `widget` receives while it lives.
class ToolTipQueries {
public:
    explicit ToolTipQueries(GtkWidget* widget) : mWidget(widget)
    {
        mSignal = g_signal_lookup("query-tooltip", GTK_TYPE_WIDGET);
        mHook = g_signal_add_emission_hook(mSignal, 0, +[](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
            auto* self = static_cast<ToolTipQueries*>(data);
            if (g_value_get_object(&params[0]) == self->mWidget)
                ++self->mCount;
            return TRUE;
        }, this, nullptr);
    }
    ~ToolTipQueries() { g_signal_remove_emission_hook(mSignal, mHook); }
    ToolTipQueries(const ToolTipQueries&) = delete;
    ToolTipQueries& operator=(const ToolTipQueries&) = delete;

    int count() const { return mCount; }

private:
    GtkWidget* mWidget;
    guint mSignal = 0;
    gulong mHook = 0;
    int mCount = 0;
};

} // namespace orvane::test
