#pragma once
// The browser window's toolbar on screen: the items of the current browsing
// mode's saved set (browser/BrowserToolbarModel) as buttons, the navigation
// group of the enhanced mode, the progress item, user program items, spaces,
// and the location item: a split holding the address field and the search
// field. Items validate themselves through the host (on a short timer and on
// tab changes); back and forward show their history menu when held; a
// secondary click offers the customisation editor.

#include "browser/toolbar/BrowserToolbarModel.h"
#include "platform/Menu.h"
#include "platform/GRef.h"
#include "platform/NotificationCenter.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ExtendedSplitViewWidget;
class MenuBridge;
class MenuCallbackTarget;
class ThrobberHandler;
class ToolbarEditor;
class WebSearchField;

// What the toolbar asks of its window.
class BrowserToolbarHost {
public:
    virtual ~BrowserToolbarHost() = default;
    // How an item with `identifier` and `action` shows the front tab's state;
    // `loading` is the toolbar's own loading state (the reload/stop item).
    virtual ToolbarItemValidation validateToolbarItem(const std::string& identifier, const std::string& action,
                                                      bool loading) = 0;
    // An item's action ("back:", "reload:"...), with whether Shift was held.
    virtual void performToolbarAction(const std::string& action, bool shiftHeld) = 0;
    // Text entered in the search field.
    virtual void performSearch(const std::string& text) = 0;
    // The back (or forward) list of the front tab as a menu whose items are
    // tagged with their index and sent to `target`; its first item is a title.
    virtual std::unique_ptr<Menu> sessionHistoryMenu(bool back, MenuTarget* target) = 0;
    virtual void goToSessionHistoryIndex(int index) = 0;
    virtual GtkWindow* toolbarWindow() = 0;
};

class BrowserToolbar {
public:
    // Fills `container` (a horizontal box) with the toolbar; the address field
    // goes into the location item.
    BrowserToolbar(BrowserToolbarHost& host, GtkWidget* container, GtkWidget* addressField);
    ~BrowserToolbar();
    BrowserToolbar(const BrowserToolbar&) = delete;
    BrowserToolbar& operator=(const BrowserToolbar&) = delete;

    // Builds the items of the mode (stops the throbber first).
    void setupToolbar(bool enhanced);
    bool enhanced() const { return m_enhanced; }
    void applyToolbarStyle();
    ToolbarConfiguration& configuration() { return *m_configuration; }
    // Whether the configurations of both modes are saved (off in windows whose
    // chrome hides the toolbar); applies to the current and every later one.
    void setAutosavesConfiguration(bool on);
    bool autosavesConfiguration() const { return m_autosavesConfiguration; }
    // Rebuilds the items after the configuration changed.
    void reloadItems();

    // Validation of every item.
    void validateVisibleItems();
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void startThrobber();
    void stopThrobber();
    bool throbberRunning() const { return m_throbber != nullptr; }

    // The search field and the split.
    GtkWidget* searchField() const { return m_searchField; }
    WebSearchField* webSearchField() const { return m_webSearchField.get(); }
    ExtendedSplitViewWidget& locationSplit() { return *m_split; }
    double preferredSearchBarWidth() const { return m_preferredSearchBarWidth; }
    void setPreferredSearchBarWidth(double w);
    void setSearchBarHidden(bool hidden);
    bool searchBarHidden() const { return m_classicSearchBarHidden; }

    // The customisation editor.
    void runCustomizationPalette();
    ToolbarEditor* editor() const { return m_editor.get(); }
    void editorClosed();

    // Items on screen, for tests and for the host.
    GtkWidget* itemWidget(const std::string& identifier) const;
    // The image an item shows now (empty while the throbber turns, or for none).
    std::string itemImageName(const std::string& identifier) const;
    std::vector<std::string> visibleItemIdentifiers() const;
    GtkWidget* container() const { return m_container; }
    // A widget kept at the toolbar's end whatever its items (the application
    // menu's button); null removes it.
    void setTrailingWidget(GtkWidget* widget);
    GtkWidget* trailingWidget() const { return m_trailing; }
    // The current back/forward history menu (null when none is open).
    Menu* historyMenu() const { return m_historyMenu.get(); }
    void showHistoryMenu(bool back, GtkWidget* button);

private:
    struct Item {
        std::string identifier;
        std::optional<ToolbarItemSpec> spec;
        GtkWidget* widget = nullptr; // the button (or box) in the toolbar
        GtkWidget* image = nullptr;  // its picture, when it has one
        std::string imageName;
        bool topLevel = false; // directly in the toolbar (not inside the navigation group)
    };

    void clearItems();
    void addItem(const std::string& identifier, GtkWidget* parent);
    GtkWidget* makeButton(Item& item);
    void setItemImage(Item& item, const std::string& imageName);
    void validateItem(Item& item);
    void itemClicked(const std::string& identifier);
    void runScriptItem(const std::string& identifier);
    void layoutLocationSplit();
    void popupContextMenu(double x, double y);
    bool dark() const;

    BrowserToolbarHost& m_host;
    GtkWidget* m_container;
    GtkWidget* m_addressField;
    GtkWidget* m_searchField = nullptr; // the web search field's widget
    std::unique_ptr<WebSearchField> m_webSearchField;
    GtkWidget* m_locationBox = nullptr;
    GtkWidget* m_trailing = nullptr; // a reference is held
    std::unique_ptr<ExtendedSplitViewWidget> m_split;
    std::unique_ptr<ToolbarConfiguration> m_configuration;
    bool m_autosavesConfiguration = true;
    std::vector<std::unique_ptr<Item>> m_items;
    bool m_enhanced = false;
    bool m_loading = false;
    bool m_classicSearchBarHidden = false;
    double m_preferredSearchBarWidth = 192;
    double m_laidOutSearchBarWidth = 0;
    std::unique_ptr<ThrobberHandler> m_throbber;
    std::vector<GdkTexture*> m_throbberImages;
    guint m_validateTimer = 0;
    std::unique_ptr<ToolbarEditor> m_editor;
    std::unique_ptr<Menu> m_historyMenu;
    std::unique_ptr<MenuBridge> m_historyBridge;
    std::unique_ptr<MenuCallbackTarget> m_historyTarget;
    std::unique_ptr<Menu> m_contextMenu;
    std::unique_ptr<MenuBridge> m_contextBridge;
    std::unique_ptr<MenuCallbackTarget> m_contextTarget;
    std::vector<NotificationObserver> m_observers;
    std::vector<SignalConnection> m_connections;
    std::shared_ptr<BrowserToolbar*> m_self;
};

} // namespace orvane
