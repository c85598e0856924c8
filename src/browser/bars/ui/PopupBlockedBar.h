#pragma once
// The bar above a page that blocked popups: the message naming the site and the
// four commands (show the popups, always allow the site, never show its popups,
// close the bar).

#include "browser/bars/ui/TransientBar.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane {

class PopupBlockedBar : public TransientBar {
public:
    struct Commands {
        std::function<void()> showPopups, unblockPopups, blacklistPopups, hideBlockedPopupView;
    };
    PopupBlockedBar(const std::string& message, Commands commands);
    ~PopupBlockedBar() override;

    std::string message() const;
    void setMessage(const std::string& message);
    GtkWidget* messageField() const { return mMessage; }
    // The command buttons in order: show, always allow, never, close.
    GtkWidget* button(int index) const { return index >= 0 && index < 4 ? mButtons[index] : nullptr; }
    RolloverImageButton* closeButton() const { return mCloseButton.get(); }

private:
    Commands mCommands;
    GtkWidget* mMessage = nullptr;
    GtkWidget* mButtons[4] = {};
    std::unique_ptr<RolloverImageButton> mCloseButton; // the last of them
};

} // namespace orvane
