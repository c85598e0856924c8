#pragma once
// The window's address field: a plain entry that knows whether the user has
// typed in it since it was last set. The completing field replaces it later.

#include "platform/GRef.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace orvane {

class LocationField {
public:
    LocationField();
    ~LocationField();
    LocationField(const LocationField&) = delete;
    LocationField& operator=(const LocationField&) = delete;

    GtkWidget* widget() const { return mEntry.get(); }
    std::string text() const;
    // Sets the shown address; the field then counts as not typed in.
    void setURI(const std::string& text);
    // Puts back the address last set.
    void revertText();
    bool userHasTyped() const { return mUserHasTyped; }
    void cancelSearch() {}
    void setPlaceholder(const std::string& text);
    void setSecureState(int state);
    void setPageProxyIcon(const std::string& iconName);
    const std::string& pageProxyIcon() const { return mIcon; }
    void displayFeedIcon(bool show) { mFeedIconShown = show; }
    bool feedIconShown() const { return mFeedIconShown; }
    // Whether keyboard focus is in the field.
    bool hasFocus() const;
    void selectAll();

    // Return in the field.
    void setAction(std::function<void()> action) { mAction = std::move(action); }

private:
    GRef<GtkWidget> mEntry;
    std::string mLastURI;
    std::string mIcon;
    bool mUserHasTyped = false;
    bool mSettingText = false;
    bool mFeedIconShown = false;
    std::function<void()> mAction;
    SignalConnection mChanged, mActivate;
};

} // namespace orvane
