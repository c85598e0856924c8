// The Downloads toolbar item of a real browser window, pressed with the real
// pointer, brings the download window up (made on first use).

#include "browser/toolbar/BrowserToolbarModel.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/RealInput.h"
#include "support/WebTestUtil.h"
#include "web/downloads/ProgressDlgController.h"
#include "web/downloads/ui/ProgressDialog.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
namespace I = ToolbarItemIdentifiers;

// Drives the whole path from saved toolbar set to visible download window. The Downloads item is
// first written into the classic set, and the browser window is created only afterwards, because
// its toolbar is expected to show what was saved. The shared download controller is reset before
// the click, so the window that appears comes from this press and not from earlier use.
TEST(DownloadsToolbarItem, OpensTheDownloadWindow)
{
    ASSERT_TRUE(desktopAvailable());
    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
    // Must agree with the false passed to ToolbarConfiguration below: each mode keeps its own set,
    // so an item saved for one does not appear in the other.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
    ToolbarConfiguration config(false);
    config.setAutosavesConfiguration(true);
    config.load();
    ASSERT_TRUE(config.insertItem(I::kDownloads, config.itemIdentifiers().size()));
    config.save();
    ProgressDlgController::resetForTesting();
    ProgressDialog::install();

    auto* c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(activateWindow(c->window()));
    BrowserToolbar& toolbar = *c->commands()->toolbar();
    toolbar.validateVisibleItems();
    GtkWidget* item = toolbar.itemWidget(I::kDownloads);
    ASSERT_TRUE(item);
    EXPECT_TRUE(gtk_widget_get_sensitive(item));
    // The item's bounds mean nothing until layout has run, so frames are painted before the click
    // point is computed.
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 10));
    graphene_rect_t b{};
    ASSERT_TRUE(gtk_widget_compute_bounds(item, GTK_WIDGET(c->window()), &b));
    ASSERT_TRUE(clickAt(c->window(), b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
    // The predicate uses only the existing... accessors, so polling cannot itself create the
    // controller it waits for.
    ASSERT_TRUE(RunLoop::runUntil([] {
        auto* downloads = ProgressDlgController::existingSharedDownloadController();
        auto* dialog = downloads ? dynamic_cast<ProgressDialog*>(downloads->existingWindow()) : nullptr;
        return dialog && dialog->isVisible();
    }, 10));
    auto* dialog = dynamic_cast<ProgressDialog*>(ProgressDlgController::existingSharedDownloadController()->existingWindow());
    // Visibility and keyboard focus arrive separately, hence a second wait.
    EXPECT_TRUE(RunLoop::runUntil([&] { return dialog->isKeyWindow(); }, 5));

    c->close();
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    ProgressDlgController::resetForTesting();
}
