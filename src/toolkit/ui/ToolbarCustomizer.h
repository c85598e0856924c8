#pragma once
// A small customisation editor for a toolbar kept in a `ToolbarItemSet`: the
// items that can be added and the toolbar's items in order, with Add, Remove,
// Move Up, Move Down, Restore Default Set and Done. Each change is saved by the
// set at once and reported, so the toolbar rebuilds itself.

#include "toolkit/ToolbarItemSet.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace orvane {

// Pieces of a toolbar item editor, shared by the editors of the program's toolbars.
namespace ToolbarEditing {
// The index of the list box's selected row, or -1.
int selectedRow(GtkWidget* list);
// The list in a scrolled box of the given size, under a heading (a localized key).
GtkWidget* titledList(GtkWidget* list, const std::string& titleKey, int width, int height);
} // namespace ToolbarEditing

class ToolbarCustomizer {
public:
    // `paletteLabel` names an identifier in the lists; `changed` runs after
    // every change of the set.
    ToolbarCustomizer(ToolbarItemSet& items, GtkWindow* parent, std::function<std::string(const std::string&)> paletteLabel,
                      std::function<void()> changed);
    ~ToolbarCustomizer();
    ToolbarCustomizer(const ToolbarCustomizer&) = delete;
    ToolbarCustomizer& operator=(const ToolbarCustomizer&) = delete;

    void present();
    GtkWindow* window() const { return m_window; }
    // The two lists, named "ToolbarAvailableItems" and "ToolbarCurrentItems".
    GtkWidget* availableList() const { return m_available; }
    GtkWidget* currentList() const { return m_current; }

private:
    void rebuildLists();
    void didChange();

    ToolbarItemSet& m_items;
    std::function<std::string(const std::string&)> m_paletteLabel;
    std::function<void()> m_changed;
    GtkWindow* m_window = nullptr;
    GtkWidget* m_available = nullptr;
    GtkWidget* m_current = nullptr;
};

} // namespace orvane
