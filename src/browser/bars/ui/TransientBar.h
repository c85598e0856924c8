#pragma once
// A thin bar a tab shows above (position 0) or below (position 1) its page: the
// blocked-popup bar above, the find bar below. The tab holds at most one bar in
// each place; a bar that is not replaceable keeps its place against another.
// The bar's owner keeps it; the tab only shows and removes its widget.

#include "platform/GRef.h"

#include <gtk/gtk.h>

#include <memory>

namespace orvane {

class RolloverImageButton;

class TransientBar {
public:
    // `cssClass` names the bar's look ("find-bar", "popup-blocked-bar").
    explicit TransientBar(const char* cssClass);
    virtual ~TransientBar();
    TransientBar(const TransientBar&) = delete;
    TransientBar& operator=(const TransientBar&) = delete;

    GtkWidget* widget() const { return mWidget.get(); }
    virtual bool isReplaceable() const { return true; }
    // The bar's last widget in the keyboard order; the page's order goes on after it.
    GtkWidget* lastKeySubview() const { return mLastKeySubview; }
    void setLastKeySubview(GtkWidget* view) { mLastKeySubview = view; }
    // Whether the keyboard focus is in the bar.
    bool containsFocus() const;
    // The close box of a bar: a rollover button with the close images of the tabs.
    static std::unique_ptr<RolloverImageButton> newCloseButton();

private:
    GRef<GtkWidget> mWidget;
    GtkWidget* mLastKeySubview = nullptr;
};

// Where transient bars show: a tab's holder.
class TransientBarHost {
public:
    virtual ~TransientBarHost() = default;
    // Shows `bar` at `position` (0 above the page, 1 below); false when a bar
    // that is not replaceable holds the place.
    virtual bool showTransientBar(TransientBar* bar, int position) = 0;
    virtual void removeTransientBar(TransientBar* bar, bool display) = 0;
};

} // namespace orvane
