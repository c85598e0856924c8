#pragma once
// The preferences window: a row of pane buttons along the top and the selected
// pane below. The panes come from PreferencePaneLoader (the application's own,
// then the trusted and confirmed outside ones); the order of the row is
// "JQPreferencePaneDefaults.plist" followed by the panes it does not list.
//
// Switching panes follows the pane life cycle: a pane asked to give way may
// answer now, later (it calls replyToShouldUnselect when ready) or cancel. The
// window closes the same way. On close the current pane is stored under
// "Last Selected Preference Pane"; the next opening (also after a restart)
// selects it again.

#include "app/PreferencePaneLoader.h"
#include "app/PreferenceStorePaneHost.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class JQPreferencesController final : public PaneLoaderQuestions {
public:
    static constexpr const char* kLastSelectedPaneKey = "Last Selected Preference Pane";
    static constexpr const char* kWindowNotification = "JQPreferencesWindowNotification";

    // Made on first use, loading every pane.
    static JQPreferencesController& sharedInstance();
    static JQPreferencesController* sharedInstanceDontCreate();
    // Asks the window to close and drops the controller (at quit).
    static void clearSharedInstance();
    // The identifier of the general pane.
    static std::string generalPaneIdentifier();
    // Lets browser windows open the preferences on a pane (their feed menu).
    static void registerAsPreferencesOpener();

    void showPreferences();
    void selectPreferencePaneByIdentifier(const std::string& identifier);
    // Abandons editing in progress and asks the window to close.
    void cancel();

    GtkWindow* window() const { return mWindow; }
    PreferencePane* currentPane();
    const std::string& currentPaneIdentifier() const { return mCurrentPaneIdentifier; }
    const std::vector<std::string>& toolbarItemIdentifiers() const { return mToolbarItemIdentifiers; }
    GtkWidget* toolbarItemForIdentifier(const std::string& identifier) const;
    // The icon shown for a pane where no icon file or theme icon gives one.
    static constexpr const char* kPlaceholderIconName = "preferences-system";
    const PreferencePaneLoader& loader() const { return *mLoader; }

    // PaneLoaderQuestions
    void tellPaneNotVerified(const std::string& path, const Error& error) override;
    bool askToLoadOutsidePane(const std::string& path, const std::string& publisher) override;

    ~JQPreferencesController() override;
    JQPreferencesController(const JQPreferencesController&) = delete;
    JQPreferencesController& operator=(const JQPreferencesController&) = delete;

private:
    JQPreferencesController();
    void buildWindow();
    void showContent(GtkWidget* view);
    // Shows the pane's icon: its icon file, else its icon of the theme, else the placeholder.
    void setPaneImage(GtkWidget* image, const std::string& identifier) const;
    void markSelectedItem();
    void makeFirstResponderValid();
    bool windowShouldClose();
    void windowWillClose();
    void doUnselect();
    PreferencePane* paneForIdentifier(const std::string& identifier);

    std::map<std::string, std::unique_ptr<PreferenceStorePaneHost>> mHosts; // outlive the panes
    std::unique_ptr<PreferencePaneLoader> mLoader;
    GtkWindow* mWindow = nullptr;
    GtkWidget* mToolbar = nullptr;
    GtkWidget* mContent = nullptr;
    GtkWidget* mLoadingView = nullptr;
    GtkWidget* mLoadingImageView = nullptr;
    GtkWidget* mLoadingTextField = nullptr;
    GtkWidget* mShownView = nullptr;
    std::map<std::string, GtkWidget*> mToolbarItems;
    std::vector<std::string> mToolbarItemIdentifiers;
    std::string mCurrentPaneIdentifier;
    std::string mPendingPaneIdentifier;
    bool mCloseWhenPaneIsReady = false;
    bool mMarking = false;
    bool mCurrentPaneAgreed = false;
};

} // namespace orvane
