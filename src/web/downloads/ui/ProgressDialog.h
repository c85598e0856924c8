#pragma once
// The download window on screen: a toolbar of the download commands over a
// scrolling column of rows, a stack view (QVStackViewWidget) whose data source
// is the download list: each entry's row, a separator after each. Closing it only hides it; the downloads carry on.
// It forwards clicks, keys and toolbar presses to the `ProgressDlgController`.

#include "web/downloads/ProgressDlgController.h"
#include "toolkit/ui/LayoutViewWidgets.h"
#include "toolkit/ui/ToolbarCustomizer.h"
#include "web/downloads/ui/ProgressView.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class ProgressDialog final : public ProgressDlgWindow {
public:
    // Registers the window with the download list (once, at start-up).
    static void install();

    explicit ProgressDialog(ProgressDlgController& controller);
    ~ProgressDialog() override;

    GtkWindow* window() const { return mWindow; }
    ProgressDlgController& controller() const { return mController; }

    void showWindow(bool focus) override;
    bool isVisible() const override;
    bool isKeyWindow() const override;
    bool hasAttachedSheet() const override { return mSheetOpen; }
    void close() override;
    void rebuildViews() override;
    void revalidateToolbar() override;
    void scrollIntoView(size_t index) override;
    void showErrorSheet(const QVDownloadRules::ErrorText& text) override;
    int confirmQuitWithDownloads() override;
    void beep() override;

    // The toolbar button of an identifier ("removebutton", ...), or null.
    GtkWidget* toolbarButton(const std::string& identifier) const;
    ProgressView* rowFor(const ProgressViewController* entry) const;
    // The column of rows.
    QVStackViewWidget& stackView() const { return *mStack; }
    // The toolbar's row of items, its context menu ("Customize Toolbar…") and the
    // customisation editor (null until first shown).
    GtkWidget* toolbarBox() const { return mToolbarBox; }
    void showToolbarContextMenu(double x, double y);
    void runToolbarCustomizationPalette();
    ToolbarCustomizer* toolbarCustomizer() const { return mCustomizer.get(); }
    // Remakes the toolbar's items from the chosen set.
    void reloadToolbarItems();
    void showContextMenu(ProgressView* row, double x, double y);

private:
    struct ToolbarButton {
        std::string identifier;
        std::string action;
        GtkWidget* button = nullptr;
        GtkWidget* image = nullptr;
        GtkWidget* label = nullptr;
    };
    void buildToolbar(GtkWidget* box);
    void addToolbarItem(const std::string& identifier);
    bool keyPressed(guint keyval, GdkModifierType state);
    // The stack's data source: a row for every entry, in list order (rows of
    // entries that left are let go, new entries get theirs).
    std::vector<GtkWidget*> subviewsForStackView();

    ProgressDlgController& mController;
    GtkWindow* mWindow = nullptr;
    GtkWidget* mScroller = nullptr;
    GtkWidget* mList = nullptr; // the scrolled holder of the stack
    std::unique_ptr<QVStackViewWidget> mStack;
    GtkWidget* mToolbarBox = nullptr;
    std::vector<ToolbarButton> mToolbar;
    std::unique_ptr<ToolbarCustomizer> mCustomizer;
    std::map<const ProgressViewController*, std::unique_ptr<ProgressView>> mRows;
    GActionGroup* mActions = nullptr;
    bool mSheetOpen = false;
};

} // namespace orvane
