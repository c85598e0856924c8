#pragma once
// A pop-up button over a menu of AppListMenuFactory: it shows the chosen
// application (icon and name) and, when pressed, the whole list. Choosing an
// application makes it the chosen item and tells the choose handler with its
// identifier; "Select..." tells the select handler (which picks another
// application and rebuilds). The object belongs to its widget and goes with it.

#include "browser/apps/AppListMenuFactory.h"
#include "platform/ui/MenuBridge.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class AppListPopUp {
public:
    enum class Kind { Browsers, FeedReaders };
    static constexpr const char* kChooseAction = "chooseApplication:";
    static constexpr const char* kSelectAction = "selectApplication:";

    // Made with a new widget (floating) that owns it.
    static AppListPopUp& create(Kind kind);
    // A pop-up whose choice becomes the desktop's default browser or feed
    // reader; "Select..." picks an application's desktop file, which is
    // remembered among the user's choices. A choice that cannot be made the
    // default (its application is gone) is told to the user.
    static AppListPopUp& createForDefault(Kind kind);
    // Makes the application the default as the pop-up's choice would (false,
    // after telling the user, when it does not exist); the pop-up shows the
    // default again afterwards.
    bool chooseDefault(const std::string& identifier);
    // The question "Select..." asks (for the file panel's answer hook).
    static constexpr const char* kChooseBrowserPanel = "ChooseDefaultBrowser";
    static constexpr const char* kChooseFeedReaderPanel = "ChooseFeedReader";
    // Runs the open panel for an application's desktop file on the widget's
    // window; the completion gets the application's identifier, empty when the
    // user cancelled, or nullopt when the file is no application of this desktop.
    static void chooseApplicationFile(GtkWidget* over, const std::string& panelIdentifier,
                                      std::function<void(std::optional<std::string>)> completion);
    // Tells the user that the application does not exist.
    static void tellApplicationMissing(GtkWindow* parent, Kind kind);

    // The pop-up of a widget made by create(), or null.
    static AppListPopUp* fromWidget(GtkWidget* widget);

    GtkWidget* widget() const { return mButton; }
    Kind kind() const { return mKind; }
    // Builds the menu again from the desktop's applications and the defaults.
    void rebuild();
    Menu& menu() const { return *mMenu; }
    MenuBridge& bridge() const { return *mBridge; }
    int selectedIndex() const { return mSelected; }
    void selectItemAtIndex(int index);
    // The chosen application's identifier, or empty.
    std::string selectedIdentifier() const;
    // Item titles in order, "-" for separators.
    std::vector<std::string> titles() const;

    void setChooseHandler(std::function<void(const std::string& identifier)> handler) { mChoose = std::move(handler); }
    void setSelectHandler(std::function<void()> handler) { mSelect = std::move(handler); }

    // Shows the list below the button, as a press does.
    void popUp();

    ~AppListPopUp();
    AppListPopUp(const AppListPopUp&) = delete;
    AppListPopUp& operator=(const AppListPopUp&) = delete;

private:
    explicit AppListPopUp(Kind kind);
    void perform(const std::string& action, MenuItem& item);
    void showSelected();

    Kind mKind;
    GtkWidget* mButton = nullptr;
    GtkWidget* mImage = nullptr;
    GtkWidget* mLabel = nullptr;
    std::unique_ptr<MenuCallbackTarget> mTarget;
    std::unique_ptr<Menu> mMenu;
    std::unique_ptr<MenuBridge> mBridge;
    int mSelected = -1;
    std::function<void(const std::string&)> mChoose;
    std::function<void()> mSelect;
};

} // namespace orvane
