#pragma once
// The questions before a feed goes to a feed reader, as sheets on the browser
// window. With readers installed: which reader opens it (a pop-up of the
// readers, the default first, and "Select..." for another application); Open
// makes the chosen reader the default, turns the question off and hands the
// feed over; Cancel opens nothing. Without a reader: the user may choose an
// application (it becomes the default reader and gets the feed) or close the
// sheet, keeping or dropping the question with its check box.

#include <gtk/gtk.h>

#include <string>

namespace orvane {

class AppListPopUp;
class AlertPanel;

class FeedServiceController {
public:
    // Names of the two sheets (AlertController identifiers) and of the open panel.
    static constexpr const char* kOpenFeedSheet = "OpenFeed";
    static constexpr const char* kNoFeedAppSheet = "NoFeedAppFound";

    static FeedServiceController& sharedFeedServiceController();

    // Asks on the window, then opens the feed as the user decides.
    void showFeedWillOpenDialog(GtkWindow* parent, const std::string& feedURI);
    // The readers' pop-up of the sheet on screen (null when none shows).
    AppListPopUp* feedAppsPopUp() const { return mFeedAppsPopUp; }
    // The "Choose Application…" button of the no-reader sheet (null when none shows).
    GtkWidget* selectAppButton() const { return mSelectAppButton; }
    // The check box of the no-reader sheet (null when none shows).
    GtkWidget* askAgainCheckbox() const { return mAskAgainCheckbox; }

    // True when the application is (or was made) the default reader; a missing
    // application is told to the user.
    bool validateAndRegisterDefaultFeedViewer(GtkWindow* parent, const std::string& identifier);

private:
    FeedServiceController() = default;
    void showNotifyOpenExternalFeedAppModal(GtkWindow* parent);
    void showNotifyNoFeedAppFoundModal(GtkWindow* parent);

    std::string mFeedURI;
    AppListPopUp* mFeedAppsPopUp = nullptr;
    GtkWidget* mSelectAppButton = nullptr;
    GtkWidget* mAskAgainCheckbox = nullptr;
};

} // namespace orvane
