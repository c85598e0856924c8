// The toolbar on screen: default items of both modes, enabling by the front
// tab's state, actions, the search field, history menus, the editor and its
// saved set across a restart, the progress item, and screenshots of both
// toolbars in light and dark.
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/toolbar/BrowserToolbarModel.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/search/ui/WebSearchField.h"
#include "browser/toolbar/ui/ToolbarEditor.h"
#include "browser/window/WindowCommandRules.h"
#include "platform/RunLoop.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ExtendedSplitViewWidget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

using namespace orvane;
namespace I = ToolbarItemIdentifiers;

namespace {

// Puts a real BrowserToolbar into a bare window and plays the part of the browser window around
// it. Host answers the toolbar's questions from a state the test fills in, and records the
// actions, searches and history jumps it receives. Fixture builds window, box, address field and
// toolbar, and takes them down again. A test changes host.state, has the toolbar validate its
// items, and then reads the GTK widgets or the recorded calls.
class Host : public BrowserToolbarHost {
public:
    WindowCommandState state;
    std::vector<std::string> actions;
    std::vector<std::string> searches;
    GtkWindow* window = nullptr;
    // -1 means no jump yet; 0 cannot serve, as it is a valid history entry.
    int wentTo = -1;

    ToolbarItemValidation validateToolbarItem(const std::string& identifier, const std::string& action,
                                              bool loading) override
    {
        // Works on a copy, so the toolbar's own loading flag reaches the shared rules without
        // altering the state the test has set.
        WindowCommandState s = state;
        s.toolbarLoading = loading;
        return WindowCommandRules::validateToolbarItem(s, identifier, action);
    }
    void performToolbarAction(const std::string& a, bool shift) override { actions.push_back(a + (shift ? "+shift" : "")); }
    void performSearch(const std::string& text) override { searches.push_back(text); }
    std::unique_ptr<Menu> sessionHistoryMenu(bool back, MenuTarget* target) override
    {
        // The front tab stands at entry 2 of 5.
        auto title = [](int i) { return "Page " + std::to_string(i); };
        return back ? WindowCommandRules::backMenu(2, 5, title, target) : WindowCommandRules::forwardMenu(2, 5, title, target);
    }
    void goToSessionHistoryIndex(int i) override { wentTo = i; }
    GtkWindow* toolbarWindow() override { return window; }
};

struct Fixture {
    Host host;
    GtkWidget* window;
    GtkWidget* box;
    GtkWidget* address;
    std::unique_ptr<BrowserToolbar> toolbar;

    explicit Fixture(bool enhanced)
    {
        window = gtk_window_new();
        // Set before the toolbar is built, so that toolbarWindow() never hands it a null window.
        host.window = GTK_WINDOW(window);
        gtk_window_set_default_size(GTK_WINDOW(window), 900, 60);
        GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        address = gtk_entry_new();
        gtk_box_append(GTK_BOX(box), address);
        gtk_box_append(GTK_BOX(root), box);
        gtk_window_set_child(GTK_WINDOW(window), root);
        // The address field is already inside the box here; setupToolbar moves it into the
        // location item's split view.
        toolbar = std::make_unique<BrowserToolbar>(host, box, address);
        toolbar->setupToolbar(enhanced);
        gtk_window_present(GTK_WINDOW(window));
        // Being mapped is not enough, since sizes are assigned later; a positive width shows that
        // layout has run.
        RunLoop::runUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(address) > 0; }, 5);
    }
    ~Fixture()
    {
        // The toolbar goes first, while its widgets and the host it refers to still exist.
        // Destroying the window then releases the widget tree.
        toolbar.reset();
        gtk_window_destroy(GTK_WINDOW(window));
    }
    bool sensitive(const char* id) { return gtk_widget_get_sensitive(toolbar->itemWidget(id)); }
};

void settle(GtkWidget* window) { test::waitForPaintedFrames(window, 5); }

// Draws the widget into a texture with the window's own renderer instead of capturing the screen,
// so other windows cannot cover it. The window must be realized for that renderer to exist. The
// size is read after settling, when layout is final.
std::string screenshot(GtkWidget* window, GtkWidget* widget, const std::string& name)
{
    settle(window);
    int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    // The window's background behind the toolbar.
    GdkRGBA bg;
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(style, &bg);
    G_GNUC_END_IGNORE_DEPRECATIONS
    bool darkText = (bg.red + bg.green + bg.blue) < 1.5;
    // The theme is judged by its text colour: the three channels add up to 3 at most, and less
    // than half of that means dark text, which calls for a light background.
    GdkRGBA fill = darkText ? GdkRGBA{0.98f, 0.98f, 0.98f, 1} : GdkRGBA{0.14f, 0.14f, 0.14f, 1};
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    // Appended before the widget, because a snapshot paints in order and the fill has to lie
    // underneath.
    gtk_snapshot_append_color(snapshot, &fill, &bounds);
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    // This call consumes the snapshot, which is why only the texture, the node and the paintable
    // are released below.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &bounds);
    std::filesystem::path dir = test::screenshotDir();
    std::filesystem::create_directories(dir);
    std::string path = (dir / name).string();
    EXPECT_TRUE(gdk_texture_save_to_png(texture, path.c_str()));
    std::cout << "screenshot: " << path << "\n";
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
    return path;
}

// An ordinary loaded page in a single tab, with no history and no load in progress. Tests switch
// on canGoBack or busy from here.
WindowCommandState pageState()
{
    WindowCommandState s;
    s.hasFrontTab = true;
    s.currentURI = "http://example.com/";
    s.frontTabEmpty = false;
    s.canReload = true;
    s.textBased = true;
    s.bookmarkable = true;
    s.tabCount = 1;
    return s;
}

// Width of a widget's border box (padding and border included).
double outerWidth(GtkWidget* w)
{
    graphene_rect_t b;
    // The bounds are taken relative to the widget itself, so only the size matters. The -1 on
    // failure cannot pass the width checks of the callers.
    if (!gtk_widget_compute_bounds(w, w, &b))
        return -1;
    return b.size.width;
}

} // namespace

TEST(ToolbarWidgets, DefaultToolbarsOfBothModes)
{
    {
        Fixture f(false);
        EXPECT_EQ(f.toolbar->visibleItemIdentifiers(), BrowserToolbarModel::defaultItemIdentifiers(false));
        EXPECT_TRUE(f.toolbar->itemWidget(I::kReload));
        EXPECT_TRUE(f.toolbar->itemWidget(I::kStop));
        EXPECT_FALSE(f.toolbar->itemWidget(I::kNavigation));
        // The address field and the search field share the location item.
        EXPECT_EQ(gtk_widget_get_ancestor(f.address, GTK_TYPE_PANED), f.toolbar->locationSplit().widget());
        EXPECT_TRUE(gtk_widget_get_mapped(f.toolbar->searchField()));
        // 192 is the width used when no preference is stored; the tolerance allows for whole-pixel
        // layout.
        EXPECT_NEAR(outerWidth(f.toolbar->searchField()), 192, 1);
        screenshot(f.window, f.box, "toolbar-classic-light.png");
    }
    {
        Fixture f(true);
        auto ids = f.toolbar->visibleItemIdentifiers();
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.front(), I::kNavigation);
        EXPECT_TRUE(f.toolbar->itemWidget(I::kReloadStop));
        EXPECT_FALSE(f.toolbar->itemWidget(I::kStop));
        // The search field is folded away; the address field takes the width.
        EXPECT_FALSE(f.toolbar->searchField() && gtk_widget_get_mapped(f.toolbar->searchField()));
        screenshot(f.window, f.box, "toolbar-enhanced-light.png");
    }
}

TEST(ToolbarWidgets, DarkScreenshots)
{
    GtkSettings* settings = gtk_settings_get_default();
    // The setting applies to the whole process, so it is made before the windows are built and put
    // back at the end for the tests that follow.
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    for (bool enhanced : {false, true}) {
        Fixture f(enhanced);
        f.host.state = pageState();
        f.host.state.canGoBack = true;
        f.toolbar->validateVisibleItems();
        std::string path = screenshot(f.window, f.box, enhanced ? "toolbar-enhanced-dark.png" : "toolbar-classic-dark.png");
        GdkTexture* t = gdk_texture_new_from_filename(path.c_str(), nullptr);
        ASSERT_TRUE(t);
        // A dark toolbar: its first pixel is dark.
        const int w = gdk_texture_get_width(t), h = gdk_texture_get_height(t);
        std::vector<guchar> px(std::size_t(w) * h * 4);
        gdk_texture_download(t, px.data(), std::size_t(w) * 4);
        // Three channels must total less than 300, an average under 100. The dark fill of 0.14
        // gives about 36 each, or 108.
        EXPECT_LT(px[0] + px[1] + px[2], 3 * 100);
        g_object_unref(t);
    }
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST(ToolbarWidgets, ItemsFollowTheFrontTabAndAct)
{
    Fixture f(false);
    f.host.state = pageState();
    f.toolbar->validateVisibleItems();
    EXPECT_FALSE(f.sensitive(I::kBack));
    EXPECT_FALSE(f.sensitive(I::kForward));
    EXPECT_TRUE(f.sensitive(I::kReload));
    EXPECT_FALSE(f.sensitive(I::kStop));
    f.host.state.canGoBack = true;
    f.host.state.backEntry = {"Earlier page", "http://example.com/earlier"};
    f.host.state.busy = true;
    // Changing the host's state does nothing by itself; the items ask for it again only when
    // validated. Back follows canGoBack, Stop follows busy.
    f.toolbar->validateVisibleItems();
    EXPECT_TRUE(f.sensitive(I::kBack));
    EXPECT_TRUE(f.sensitive(I::kStop));
    std::string tip = gtk_widget_get_tooltip_text(f.toolbar->itemWidget(I::kBack));
    EXPECT_NE(tip.find("Earlier page"), std::string::npos);

    g_signal_emit_by_name(f.toolbar->itemWidget(I::kBack), "clicked");
    g_signal_emit_by_name(f.toolbar->itemWidget(I::kHome), "clicked");
    g_signal_emit_by_name(f.toolbar->itemWidget(I::kStop), "clicked");
    // The handlers run inside the emit calls, so the list is complete here and in click order. No
    // "+shift" appears, as Shift was not held.
    EXPECT_EQ(f.host.actions, (std::vector<std::string>{"back:", "home:", "stop:"}));

    // The search field searches what was typed.
    gtk_editable_set_text(GTK_EDITABLE(f.toolbar->webSearchField()->entry()), "orvane toolbar");
    g_signal_emit_by_name(f.toolbar->webSearchField()->entry(), "activate");
    EXPECT_EQ(f.host.searches, std::vector<std::string>{"orvane toolbar"});

    // Holding back offers the earlier entries, nearest first.
    f.toolbar->showHistoryMenu(true, f.toolbar->itemWidget(I::kBack));
    ASSERT_TRUE(f.toolbar->historyMenu());
    Menu& menu = *f.toolbar->historyMenu();
    // Entry 2 is the current one, so entries 1 and 0 are offered, at menu positions 1 and 2 behind
    // a leading item. Position 2 therefore leads to history index 0.
    ASSERT_EQ(menu.numberOfItems(), 3);
    EXPECT_EQ(menu.itemAtIndex(1)->title(), "Page 1");
    menu.performActionForItemAtIndex(2);
    EXPECT_EQ(f.host.wentTo, 0);
}

TEST(ToolbarWidgets, ReloadStopAndProgressInTheEnhancedToolbar)
{
    Fixture f(true);
    f.host.state = pageState();
    f.toolbar->validateVisibleItems();
    GtkWidget* rs = f.toolbar->itemWidget(I::kReloadStop);
    ASSERT_TRUE(rs);
    EXPECT_TRUE(gtk_widget_get_sensitive(rs));
    f.toolbar->configuration().insertItem(I::kThrobber, 3);
    // Editing the configuration object directly leaves the widgets as they are; reloadItems
    // rebuilds them from it.
    f.toolbar->reloadItems();
    f.host.state.busy = true;
    // Starts the progress animation and turns the merged button to Stop, so the click below sends
    // "stop:" and, after setLoading(false), "reload:".
    f.toolbar->setLoading(true);
    EXPECT_TRUE(f.toolbar->throbberRunning());
    g_signal_emit_by_name(f.toolbar->itemWidget(I::kReloadStop), "clicked");
    EXPECT_EQ(f.host.actions.back(), "stop:");
    f.toolbar->setLoading(false);
    EXPECT_FALSE(f.toolbar->throbberRunning());
    f.host.state.busy = false;
    g_signal_emit_by_name(f.toolbar->itemWidget(I::kReloadStop), "clicked");
    EXPECT_EQ(f.host.actions.back(), "reload:");
    // Removing the progress item stops nothing that is not there; starting without it does nothing.
    f.toolbar->configuration().setItemIdentifiers({I::kNavigation, I::kLocation});
    f.toolbar->reloadItems();
    f.toolbar->startThrobber();
    EXPECT_FALSE(f.toolbar->throbberRunning());
}

TEST(ToolbarWidgets, EditorChangesSurviveARestartAndSizeChoiceIsEnhancedOnly)
{
    // Declared outside the blocks because it carries the edited set from the first window to the
    // second, after the first is destroyed.
    std::vector<std::string> chosen;
    {
        Fixture f(false);
        f.toolbar->runCustomizationPalette();
        ToolbarEditor* editor = f.toolbar->editor();
        ASSERT_TRUE(editor);
        EXPECT_FALSE(editor->sizePopup());
        EXPECT_TRUE(editor->addItem(I::kPrint));
        EXPECT_TRUE(editor->addItem(I::kFlexibleSpace));
        EXPECT_TRUE(editor->removeItemAtIndex(0));
        EXPECT_TRUE(editor->moveItem(0, 1));
        chosen = f.toolbar->configuration().itemIdentifiers();
        // Edits in the editor show in the toolbar at once, before the editor is closed.
        EXPECT_EQ(f.toolbar->visibleItemIdentifiers(), chosen);
        EXPECT_TRUE(f.toolbar->itemWidget(I::kPrint));
        gtk_window_close(editor->window());
        // Closing takes effect through the run loop; the wait lets the toolbar drop its editor
        // before the fixture is destroyed.
        RunLoop::runUntil([&] { return f.toolbar->editor() == nullptr; }, 2);
    }
    {
        // A new window reads the same set back.
        Fixture f(false);
        EXPECT_EQ(f.toolbar->visibleItemIdentifiers(), chosen);
        f.toolbar->runCustomizationPalette();
        // Also leaves the saved classic set at its defaults for whatever runs next.
        f.toolbar->editor()->restoreDefaultSet();
        EXPECT_EQ(f.toolbar->visibleItemIdentifiers(), BrowserToolbarModel::defaultItemIdentifiers(false));
    }
    {
        Fixture f(true);
        f.toolbar->runCustomizationPalette();
        GtkWidget* size = f.toolbar->editor()->sizePopup();
        ASSERT_TRUE(size);
        EXPECT_STREQ(gtk_widget_get_name(size), "OrvaneToolbarSize");
        // The choice works in both directions. Selecting entry 1 sets the preference and the CSS
        // class; clearing the preference below moves the drop-down back to 0 and removes the
        // class.
        gtk_drop_down_set_selected(GTK_DROP_DOWN(size), 1);
        EXPECT_TRUE(PreferenceManager::sharedInstance().getBooleanPref(kOrvanePrefCompactToolbar));
        EXPECT_TRUE(gtk_widget_has_css_class(f.box, "compact"));
        PreferenceManager::sharedInstance().setPref(kOrvanePrefCompactToolbar, false);
        EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(size)), 0u);
        EXPECT_FALSE(gtk_widget_has_css_class(f.box, "compact"));
    }
}

TEST(ToolbarWidgets, SearchFieldWidthFollowsDragsAndHiding)
{
    Fixture f(false);
    GtkPaned* paned = GTK_PANED(f.toolbar->locationSplit().widget());
    int max = 0;
    g_object_get(paned, "max-position", &max, nullptr);
    // Leaves room for the 250 wide search field plus the 128 the address field must keep, 378
    // together.
    ASSERT_GT(max, 400);
    // The position counts from the left edge, so the search field receives what is left up to the
    // maximum: 250.
    gtk_paned_set_position(paned, max - 250); // the user drags the divider
    EXPECT_NEAR(f.toolbar->preferredSearchBarWidth(), 250, 1);
    f.toolbar->setSearchBarHidden(true);
    RunLoop::runUntil([&] { return !gtk_widget_get_mapped(f.toolbar->searchField()); }, 2);
    EXPECT_FALSE(gtk_widget_get_mapped(f.toolbar->searchField()));
    // Hiding must not overwrite the preferred width with 0, or the field could not come back at
    // 250.
    EXPECT_NEAR(f.toolbar->preferredSearchBarWidth(), 250, 1);
    f.toolbar->setSearchBarHidden(false);
    RunLoop::runUntil([&] { return gtk_widget_get_mapped(f.toolbar->searchField()); }, 2);
    // Mapping comes before the final size, so some frames are painted before the width is
    // measured.
    settle(f.window);
    EXPECT_NEAR(outerWidth(f.toolbar->searchField()), 250, 1);
}
