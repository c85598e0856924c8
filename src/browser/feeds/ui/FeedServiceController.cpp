/*
 * Runs the dialogs that come before a feed is opened. The feed's address is kept in a member, and
 * the presence of an installed reader selects one of two modal sheets, each of which blocks until
 * it is answered. Both can end by setting a default reader, turning the warning off and opening
 * the feed. The member pointers to a sheet's controls are set only while that sheet runs, and
 * callbacks from the application chooser have to check that their sheet or pop-up still exists.
 */
#include "browser/feeds/ui/FeedServiceController.h"

#include "browser/apps/AppListMenuFactory.h"
#include "browser/apps/DefaultApplications.h"
#include "browser/feeds/FeedService.h"
#include "browser/apps/ui/AppListPopUp.h"
#include "platform/GRef.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "toolkit/ui/AlertController.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvane {
namespace {

void onClicked(GtkWidget* button, std::function<void()> action)
{
    // The signal connection owns a heap copy of the action, and its destroy function deletes that
    // copy when the connection goes, for example with the button.
    g_signal_connect_data(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
    }), new std::function<void()>(std::move(action)),
                          [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                          GConnectFlags(0));
}

void openFeed(const std::string& uri)
{
    if (!FeedService::openFeedURI(uri))
        Log::browser("no feed reader opened %s", uri.c_str());
}

} // namespace

FeedServiceController& FeedServiceController::sharedFeedServiceController()
{
    static FeedServiceController controller;
    return controller;
}

void FeedServiceController::showFeedWillOpenDialog(GtkWindow* parent, const std::string& feedURI)
{
    mFeedURI = feedURI;
    if (FeedService::feedAppsExist())
        showNotifyOpenExternalFeedAppModal(parent);
    else
        showNotifyNoFeedAppFoundModal(parent);
}

bool FeedServiceController::validateAndRegisterDefaultFeedViewer(GtkWindow* parent, const std::string& identifier)
{
    // Unlike the pop-ups of the preferences, a reader that already is the default counts as success.
    if (!identifier.empty() && identifier == DefaultApplications::defaultFeedViewerIdentifier())
        return true;
    // An empty or unknown identifier is reported to the user, and the false result makes the
    // reader sheet come up again.
    if (identifier.empty() || !DefaultApplications::applicationExists(identifier)) {
        AppListPopUp::tellApplicationMissing(parent, AppListPopUp::Kind::FeedReaders);
        return false;
    }
    DefaultApplications::setDefaultFeedViewerWithIdentifier(identifier);
    return true;
}

void FeedServiceController::showNotifyOpenExternalFeedAppModal(GtkWindow* parent)
{
    AppListPopUp& popUp = AppListPopUp::create(AppListPopUp::Kind::FeedReaders);
    // "Select...": an application picked by its desktop file becomes the default
    // reader and comes first; anything else goes back to the first item. (The
    // pop-up calls its handler only while it exists; the panel may outlive it.)
    popUp.setSelectHandler([&popUp] {
        // The reference keeps the widget valid until the chooser answers, but the pop-up behind it
        // may be gone by then, which is why fromWidget is checked for null.
        GRef<GtkWidget> popUpWidget = retainGRef(popUp.widget());
        AppListPopUp::chooseApplicationFile(popUpWidget.get(), AppListPopUp::kChooseFeedReaderPanel,
                                            [popUpWidget](std::optional<std::string> identifier) {
                                                AppListPopUp* self = AppListPopUp::fromWidget(popUpWidget.get());
                                                if (!self)
                                                    return;
                                                if (identifier && !identifier->empty()) {
                                                    // The default is changed before the rebuild, since
                                                    // the list is built with the default reader first.
                                                    DefaultApplications::setDefaultFeedViewerWithIdentifier(*identifier);
                                                    self->rebuild();
                                                } else {
                                                    self->selectItemAtIndex(0);
                                                }
                                            });
    });
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* label = gtk_label_new(localizedString("OpenFeedReaderLabel").c_str());
    gtk_box_append(GTK_BOX(box), label);
    gtk_box_append(GTK_BOX(box), popUp.widget());

    AlertController& alerts = AlertController::sharedController();
    AlertController::Identifier question(kOpenFeedSheet);
    auto panel = alerts.alertPanelWithTitle(localizedString("OpenFeedTitle"), localizedString("OpenFeedText"),
                                            localizedString("OpenFeedButton"), localizedString("CancelButtonText"),
                                            std::nullopt, box, {popUp.widget()}, false);
    // Published for feedAppsPopUp() only while the sheet runs; cleared after the loop.
    mFeedAppsPopUp = &popUp;
    // The same panel is run again after a rejected reader. Only an answer other than 1 or an
    // accepted reader leaves the loop.
    for (;;) {
        if (alerts.runModalWindow(*panel, parent) != 1)
            break; // Cancel: nothing opens
        // Open: the chosen reader becomes the default; a missing one keeps the sheet.
        if (validateAndRegisterDefaultFeedViewer(panel->window(), popUp.selectedIdentifier())) {
            // Reached only once the reader is registered. With the warning off and a reader
            // present, openingForFeed answers HandToReader.
            FeedService::setShouldWarnWhenOpeningFeed(false);
            openFeed(mFeedURI);
            break;
        }
    }
    mFeedAppsPopUp = nullptr;
}

void FeedServiceController::showNotifyNoFeedAppFoundModal(GtkWindow* parent)
{
    // Shared by this function and the chooser's callback. The callback holds its own reference
    // because the chooser may answer after this function has returned.
    struct State {
        // Not owned. Null before the panel is made and after it has run, which tells a late
        // callback to do nothing.
        AlertPanel* panel = nullptr;
        // Tells an answer given through the chooser from a press of the first button, since both
        // end the sheet with 1.
        bool chosenByPanel = false;
        // Three cases are told apart: a filled identifier is registered and gets the feed, no
        // value is reported as a missing application, and an empty string opens nothing and
        // reports nothing.
        std::optional<std::string> identifier;
    };
    auto state = std::make_shared<State>();

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    GtkWidget* choose = gtk_button_new_with_label(localizedString("ChooseFeedReaderButton").c_str());
    gtk_widget_set_halign(choose, GTK_ALIGN_START);
    GtkWidget* check = gtk_check_button_new_with_label(localizedString("AskBeforeOpeningFeedsCheckbox").c_str());
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), FeedService::shouldWarnBeforeOpeningFeed());
    gtk_box_append(GTK_BOX(box), choose);
    gtk_box_append(GTK_BOX(box), check);
    // The chosen application ends the sheet and gets the feed.
    onClicked(choose, [state, choose] {
        AppListPopUp::chooseApplicationFile(choose, AppListPopUp::kChooseFeedReaderPanel,
                                            [state](std::optional<std::string> identifier) {
                                                if (!state->panel)
                                                    return;
                                                state->chosenByPanel = true;
                                                state->identifier = std::move(identifier);
                                                // The state has to be complete before this press,
                                                // because it ends the modal run and the code after
                                                // that reads the state.
                                                state->panel->pressButton(1);
                                            });
    });

    AlertController& alerts = AlertController::sharedController();
    AlertController::Identifier question(kNoFeedAppSheet);
    auto panel = alerts.alertPanelWithTitle(localizedString("NoFeedReaderTitle"), localizedString("NoFeedReaderText"),
                                            localizedString("OKButtonText"), localizedString("CancelButtonText"),
                                            std::nullopt, box, {choose, check}, false);
    // The button's handler was connected before the panel existed, so the panel reaches it through
    // the shared state.
    state->panel = panel.get();
    mSelectAppButton = choose;
    mAskAgainCheckbox = check;
    long long answer = alerts.runModalWindow(*panel, parent);
    const bool askAgain = gtk_check_button_get_active(GTK_CHECK_BUTTON(check));
    // Cleared as soon as the run ends, so a chooser still open can't press a button on a finished
    // sheet.
    state->panel = nullptr;
    mSelectAppButton = nullptr;
    mAskAgainCheckbox = nullptr;

    // This is tested before the answer, which is 1 in both cases. After a choice the check box
    // isn't consulted; after a plain 1 it decides, so a ticked box keeps the warning on. Any other
    // answer leaves the preference as it was.
    if (state->chosenByPanel) {
        if (state->identifier && !state->identifier->empty()) {
            // The application is also recorded under the user-chosen readers, besides becoming the
            // default.
            AppListMenuFactory::addUserChosenApplication(kUserChosenFeedViewerUserDefaultsKey, *state->identifier);
            DefaultApplications::setDefaultFeedViewerWithIdentifier(*state->identifier);
            openFeed(mFeedURI);
        } else if (!state->identifier) {
            AppListPopUp::tellApplicationMissing(parent, AppListPopUp::Kind::FeedReaders);
        }
        FeedService::setShouldWarnWhenOpeningFeed(false);
    } else if (answer == 1) {
        // Close and continue: the check box decides whether to ask next time.
        FeedService::setShouldWarnWhenOpeningFeed(askAgain);
    }
}

} // namespace orvane
