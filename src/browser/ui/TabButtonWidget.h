#pragma once
// A tab's button in the horizontal strip: its icon, its label and a close box.
// A click selects the tab (as a user's tab switch), the close box closes it.

#include "browser/BrowserTabView.h"
#include "platform/GRef.h"

#include <gtk/gtk.h>

#include <functional>

namespace orvane {

class TabButtonWidget : public TabButton {
public:
    // `onClose` runs when the close box is clicked.
    TabButtonWidget(BrowserTabViewItem* item, std::function<void(BrowserTabViewItem*)> onClose);
    ~TabButtonWidget() override;

    GtkWidget* widget() const { return mBox.get(); }
    void setSelected(bool selected);

    void setLabel(const std::string& label) override;
    void setIcon(const std::string& iconName, bool draggable) override;
    void setCloseButtonEnabled(bool enabled) override;
    void startLoadAnimation() override;
    void stopLoadAnimation() override;
    void removeFromSuperview() override;

    const std::string& label() const { return mLabelText; }
    bool isLoading() const { return mLoading; }
    bool closeButtonEnabled() const;
    GtkWidget* closeButton() const { return mClose; }

private:
    BrowserTabViewItem* mItem;
    std::function<void(BrowserTabViewItem*)> mOnClose;
    GRef<GtkWidget> mBox;
    GtkWidget* mSelectButton = nullptr;
    GtkWidget* mIcon = nullptr;
    GtkWidget* mSpinner = nullptr;
    GtkWidget* mLabel = nullptr;
    GtkWidget* mClose = nullptr;
    std::string mLabelText;
    bool mLoading = false;
};

} // namespace orvane
