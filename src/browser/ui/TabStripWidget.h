#pragma once
// The horizontal tab strip: one button per tab, in the list's order, shown when
// the tab list says so. Double-clicking its empty background asks for a new tab.

#include "browser/BrowserTabView.h"
#include "platform/GRef.h"

#include <gtk/gtk.h>

namespace orvane {

constexpr const char* kTabBarBackgroundDoubleClickedNotification = "kTabBarBackgroundDoubleClickedNotification";

class TabStripWidget : public TabStrip {
public:
    explicit TabStripWidget(BrowserTabView& tabView);
    ~TabStripWidget() override;

    GtkWidget* widget() const { return mBox.get(); }

    bool isVisible() const override;
    void setVisible(bool visible) override;
    bool tabIsCurrentlyDragging() const override { return false; }
    void tabViewAddedTabViewItem(BrowserTabViewItem& item) override;
    void tabViewClosedTabViewItem(BrowserTabViewItem& item, std::size_t index) override;
    void scrollTabIndexToVisible(std::size_t) override {}
    void tabStructureChanged() override { rebuild(); }
    void tabSelectionChanged() override { rebuild(); }

    // Puts the buttons in the list's order and marks the selected one.
    void rebuild();

private:
    BrowserTabView& mTabView;
    GRef<GtkWidget> mBox;
    GtkWidget* mButtons = nullptr;
};

} // namespace orvane
