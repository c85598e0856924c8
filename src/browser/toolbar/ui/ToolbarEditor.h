#pragma once
// The toolbar's customisation editor: a small window listing the items that
// can be added and the toolbar's items in order, with Add, Remove, Move Up,
// Move Down and Restore Default Set; in the enhanced mode also the size
// choice (Standard or Compact). Every change goes to the toolbar's saved set
// at once and the toolbar is rebuilt.

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace orvane {

class BrowserToolbar;

class ToolbarEditor {
public:
    ToolbarEditor(BrowserToolbar& toolbar, GtkWindow* parent);
    ~ToolbarEditor();
    ToolbarEditor(const ToolbarEditor&) = delete;
    ToolbarEditor& operator=(const ToolbarEditor&) = delete;

    void present();
    GtkWindow* window() const { return m_window; }
    // The size pop-up, named "OrvaneToolbarSize" (null outside the enhanced mode).
    GtkWidget* sizePopup() const { return m_sizePopup; }
    void selectSize(bool compact);

    // The editor's operations (also what its buttons do).
    bool addItem(const std::string& identifier);
    bool removeItemAtIndex(std::size_t index);
    bool moveItem(std::size_t from, std::size_t to);
    void restoreDefaultSet();
    std::vector<std::string> availableItems() const;

private:
    void rebuildLists();
    void changed();
    static std::string titleFor(const std::string& identifier);

    BrowserToolbar& m_toolbar;
    GtkWindow* m_window = nullptr;
    GtkWidget* m_available = nullptr;
    GtkWidget* m_current = nullptr;
    GtkWidget* m_sizePopup = nullptr;
    bool m_selectingSize = false;
    bool m_closing = false;
};

} // namespace orvane
