// A preference pane for tests of the window's pane life cycle: its answer to
// "may I unselect?" is set by the test, it records the calls it gets, and it
// agrees later when the test says so.
#include "app/PreferencePane.h"

#include <gmodule.h>
#include <gtk/gtk.h>

#include <string>

namespace {

int gAnswer = 1; // now
std::string gCalls;
orvane::PreferencePane* gPane = nullptr;

class HoldingPane final : public orvane::PreferencePane {
public:
    ~HoldingPane() override
    {
        gPane = nullptr;
        g_clear_object(&m_view);
    }
    void* loadMainView() override
    {
        if (!m_view)
            m_view = GTK_WIDGET(g_object_ref_sink(gtk_label_new("Holding")));
        return m_view;
    }
    void* mainView() override { return m_view; }
    void willSelect() override { gCalls += "willSelect "; }
    void didSelect() override { gCalls += "didSelect "; }
    Unselect shouldUnselect() override
    {
        gCalls += "shouldUnselect ";
        return Unselect(gAnswer);
    }
    void willUnselect() override { gCalls += "willUnselect "; }
    void didUnselect() override { gCalls += "didUnselect "; }

private:
    GtkWidget* m_view = nullptr;
};

} // namespace

extern "C" G_MODULE_EXPORT orvane::PreferencePane* orvane_preference_pane_new(int version, orvane::PreferencePaneHost*)
{
    if (version != orvane::kPaneInterfaceVersion)
        return nullptr;
    gPane = new HoldingPane;
    return gPane;
}

extern "C" G_MODULE_EXPORT void holding_pane_set_answer(int answer) { gAnswer = answer; }
extern "C" G_MODULE_EXPORT const char* holding_pane_calls() { return gCalls.c_str(); }
extern "C" G_MODULE_EXPORT void holding_pane_clear_calls() { gCalls.clear(); }
extern "C" G_MODULE_EXPORT void holding_pane_agree()
{
    if (gPane)
        gPane->replyToShouldUnselect();
}
