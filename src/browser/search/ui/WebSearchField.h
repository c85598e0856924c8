#pragma once
// The toolbar's web search field (and the field of the search sheet): a search
// entry with, at its leading edge, the search button whose menu lists the
// installed engines (the current one checked and shown as the placeholder), the
// plug-ins the front page offers and the commands that manage and find
// engines. The button is badged while plug-ins are offered. Down arrow at the
// end of the text opens the menu; Return sends the text (also when empty).
// Plain text dropped on the field replaces its text and is sent at once.

#include "browser/search/WebSearchFieldMenu.h"
#include "platform/GRef.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace orvane {

class MenuBridge;

class WebSearchField {
public:
    WebSearchField();
    ~WebSearchField();
    WebSearchField(const WebSearchField&) = delete;
    WebSearchField& operator=(const WebSearchField&) = delete;

    // The button and the entry in one box.
    GtkWidget* widget() const { return mBox.get(); }
    GtkWidget* entry() const { return mEntry; }
    GtkWidget* searchButton() const { return mButton; }
    WebSearchFieldMenu& searchMenu() { return mMenu; }
    MenuBridge& menuBridge() { return *mBridge; }

    // Return in the field (the text may be empty), or a drop of text on it.
    void setAction(std::function<void(WebSearchField&)> action) { mAction = std::move(action); }
    // While the action runs: whether the Return key sent it (a drop did not).
    bool triggeredByReturnKey() const { return mTriggeredByReturnKey; }
    void setCommandTarget(MenuTarget* target) { mMenu.setCommandTarget(target); }

    void setSearchEngines(const std::vector<Value>& engines);
    void setCurrentSearchEngine(const std::string& name);
    std::string currentSearchEngine() const { return mMenu.currentSearchEngine(); }
    std::string currentSearchURL() const { return mMenu.currentSearchURL(); }
    void setDetectedSearchPlugins(const std::vector<Value>& plugins, const WebSearchFieldMenu::PluginFilter& accept = {});
    void indicateDetectedSearchPlugin(bool detected);
    bool isIndicatingDetectedSearchPlugin() const;

    // Control characters become blanks.
    void setStringValue(const std::string& text);
    std::string stringValue() const;
    // Focuses the entry with all of its text selected.
    void selectText();
    bool hasFocus() const;
    // Opens the engine menu under the search button (what a click on it does).
    void popUpSearchMenu();

    // A drop of plain text: the text (control characters made blanks) is
    // searched at once.
    void takeDroppedText(const std::string& text);

private:
    bool keyPressed(guint keyval, GdkModifierType state);
    void sendAction(bool returnKey);
    void textChanged();

    GRef<GtkWidget> mBox;
    GtkWidget* mButton = nullptr;
    GtkWidget* mEntry = nullptr;
    GtkDropTarget* mDropTarget = nullptr; // owned by the box
    WebSearchFieldMenu mMenu;
    std::unique_ptr<MenuBridge> mBridge;
    std::function<void(WebSearchField&)> mAction;
    bool mCleaning = false;
    bool mTriggeredByReturnKey = false;
};

} // namespace orvane
