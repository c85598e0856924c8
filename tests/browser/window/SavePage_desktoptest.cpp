// Save As… and Print in a real window, with GTK's own file chooser and print
// dialog driven by real keys and clicks: the chooser opens in the user's
// documents folder (never the folder the program was started from), its name
// follows the format chosen in it, and so its question before replacing a file
// is about the file that is written; Print to File writes to the home folder
// when the desktop names no documents folder.
#include "app/ui/ApplicationMenusController.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/RealPointer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

using namespace orvane;
using namespace orvane::test;

namespace {

GtkWindow* visibleToplevel(const std::function<bool(GtkWindow*)>& matches)
{
    GtkWindow* found = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (gtk_widget_get_mapped(GTK_WIDGET(w)) && matches(w))
            found = w;
        g_object_unref(w);
    }
    return found;
}

GtkWindow* fileChooser()
{
    return visibleToplevel([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}

GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches)
{
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (gtk_widget_get_mapped(child) && matches(child))
            return child;
        if (GtkWidget* found = findWidget(child, matches))
            return found;
    }
    return nullptr;
}

bool hasLabel(GtkWidget* w, const std::string& text)
{
    return findWidget(w, [&](GtkWidget* l) { return GTK_IS_LABEL(l) && text == gtk_label_get_text(GTK_LABEL(l)); }) != nullptr;
}

// GTK's question before its chooser replaces a file: a message window over the chooser.
GtkWindow* replaceQuestion(const std::string& name)
{
    return visibleToplevel([&](GtkWindow* w) {
        return !GTK_IS_FILE_CHOOSER_DIALOG(w) && gtk_window_get_transient_for(w) && GTK_IS_FILE_CHOOSER_DIALOG(gtk_window_get_transient_for(w)) &&
               findWidget(GTK_WIDGET(w), [&](GtkWidget* l) {
                   return GTK_IS_LABEL(l) && std::string(gtk_label_get_text(GTK_LABEL(l))).find("“" + name + "”") != std::string::npos;
               });
    });
}

std::string currentName(GtkWindow* chooser)
{
    char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

std::string currentFolder(GtkWindow* chooser)
{
    GFile* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    char* path = folder ? g_file_get_path(folder) : nullptr;
    std::string out = path ? path : "";
    g_free(path);
    if (folder)
        g_object_unref(folder);
    return out;
}

// A real click in the middle of a widget of any surface (a window, a popover). The
// pointer comes in from beside the surface's content, as a hand-moved one does:
// GTK takes a press in a popover the pointer never crossed into for a press outside it.
bool clickWidget(GtkWidget* widget)
{
    GtkNative* native = widget ? gtk_widget_get_native(widget) : nullptr;
    if (!native)
        return false;
    const double w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
    graphene_point_t centre = GRAPHENE_POINT_INIT(float(w / 2), float(h / 2)), at;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &centre, &at))
        return false;
    return RealPointer::moveToInPlace(GTK_WIDGET(native), -12, at.y) && RealPointer::moveToInPlace(widget, w / 2, h / 2) &&
           RealPointer::press(1) && RealPointer::release(1);
}

std::string fileText(const std::string& path)
{
    std::string s;
    FileUtil::readFile(path, s);
    return s;
}

struct SavePageWindow : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* c = nullptr;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/page", HttpResponse{200, {}, "<title>Harbour</title><body><p>Tide tables for the weekend.</p></body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
        ApplicationMenusController::install(nullptr);
        c = BrowserWindowController::create();
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        ApplicationMenusController::shared()->attachToWindow(*c);
        c->loadURL(server.url("/page"));
        ASSERT_TRUE(RunLoop::runUntil([&] {
            BrowserWrapper* tab = c->browserWrapper();
            return tab && !tab->pendingURI() && !tab->isBusy() && tab->currentURI() == server.url("/page") && tab->pageTitle() == "Harbour";
        }, 15));
        ASSERT_TRUE(activateWindow(c->window()));
        gtk_widget_grab_focus(c->activeBrowserView()->widget());
    }

    // The folder the program was started from (its working folder), for this test.
    std::string previousDir;
    void startedFromDir(const std::string& folder)
    {
        GCharPtr current(g_get_current_dir());
        previousDir = current.get();
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }

    void TearDown() override
    {
        if (!previousDir.empty()) {
            EXPECT_EQ(chdir(previousDir.c_str()), 0);
        }
        // A dialog left open is cancelled, so that whoever waits for its answer hears it.
        auto openDialog = [] { return visibleToplevel([](GtkWindow* w) { return GTK_IS_DIALOG(w); }); };
        for (int i = 0; i < 5; ++i) {
            GtkWindow* open = openDialog();
            if (!open)
                break;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_CANCEL);
            G_GNUC_END_IGNORE_DEPRECATIONS
            RunLoop::runUntil([&] { return openDialog() != open; }, 2);
        }
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    }
};

} // namespace

TEST_F(SavePageWindow, TheChoosersNameFollowsTheFormatSoItAsksBeforeReplacingTheFileWritten)
{
    startedFromDir(makeTempDir("started-from"));
    // The user's documents folder, as the desktop names it, holds notes.txt.
    std::string documents = homeDir() + "/Papers";
    writeFile(Paths::userConfigDir() + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    writeFile(documents + "/notes.txt", "kept notes");
    ASSERT_TRUE(pressKeys("ctrl+s"));
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] { return (chooser = fileChooser()) != nullptr; }, 10));
    ASSERT_TRUE(activateWindow(chooser));
    EXPECT_EQ(currentFolder(chooser), documents);
    EXPECT_EQ(currentName(chooser), "Harbour.webarchive");

    // The name typed over the proposal…
    ASSERT_TRUE(pressKeys("ctrl+a"));
    ASSERT_TRUE(runXdotool({"type", "--delay", "40", "notes.html"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return currentName(chooser) == "notes.html"; }, 5)) << currentName(chooser);

    // …and Text chosen in the format pop-up, with the pointer: the name follows.
    GtkWidget* formats = findWidget(GTK_WIDGET(chooser), [](GtkWidget* w) { return GTK_IS_DROP_DOWN(w) && hasLabel(w, "Web Archive"); });
    ASSERT_TRUE(formats);
    ASSERT_TRUE(clickWidget(formats));
    GtkWidget* textItem = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] {
        GtkWidget* popover = findWidget(formats, [](GtkWidget* w) { return GTK_IS_POPOVER(w); });
        textItem = popover ? findWidget(popover, [](GtkWidget* w) { return GTK_IS_LABEL(w) && g_str_equal(gtk_label_get_text(GTK_LABEL(w)), "Text"); })
                           : nullptr;
        return textItem && gtk_widget_get_width(textItem) > 0;
    }, 5));
    ASSERT_TRUE(clickWidget(textItem));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_drop_down_get_selected(GTK_DROP_DOWN(formats)) == 2; }, 5));
    EXPECT_TRUE(RunLoop::runUntil([&] { return currentName(chooser) == "notes.txt"; }, 5)) << currentName(chooser);

    // Save, clicked: the chooser asks about notes.txt, which is there; Escape keeps it.
    GtkWidget* saveButton = findWidget(GTK_WIDGET(chooser), [](GtkWidget* w) { return GTK_IS_BUTTON(w) && hasLabel(w, "Save"); });
    ASSERT_TRUE(saveButton);
    ASSERT_TRUE(clickWidget(saveButton));
    GtkWindow* question = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] { return (question = replaceQuestion("notes.txt")) != nullptr; }, 10))
        << "no question before notes.txt is replaced";
    ASSERT_TRUE(activateWindow(question));
    ASSERT_TRUE(pressKeys("Escape"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !replaceQuestion("notes.txt"); }, 5));
    ASSERT_EQ(fileChooser(), chooser) << "the chooser stays after the question is cancelled";
    EXPECT_EQ(fileText(documents + "/notes.txt"), "kept notes");

    // Return in the name field asks again; Replace, clicked: the page's text is written there.
    ASSERT_TRUE(activateWindow(chooser));
    GtkWidget* nameField = findWidget(GTK_WIDGET(chooser), [](GtkWidget* w) { return GTK_IS_EDITABLE(w) && gtk_editable_get_text(GTK_EDITABLE(w)) == std::string("notes.txt"); });
    ASSERT_TRUE(nameField);
    ASSERT_TRUE(clickWidget(nameField));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return (question = replaceQuestion("notes.txt")) != nullptr; }, 10));
    GtkWidget* replace = findWidget(GTK_WIDGET(question), [](GtkWidget* w) { return GTK_IS_BUTTON(w) && hasLabel(w, "Replace"); });
    ASSERT_TRUE(replace);
    ASSERT_TRUE(activateWindow(question));
    ASSERT_TRUE(clickWidget(replace));
    ASSERT_TRUE(RunLoop::runUntil([&] { return fileText(documents + "/notes.txt").find("Tide tables for the weekend.") != std::string::npos; }, 10))
        << fileText(documents + "/notes.txt");
    EXPECT_FALSE(fileChooser());
    EXPECT_FALSE(FileUtil::fileExists(documents + "/notes.html"));
}

TEST_F(SavePageWindow, PrintToFileWritesToTheHomeFolderWithoutADocumentsFolder)
{
    // Started from a folder of its own, with no documents folder named by the
    // desktop; the last printer chosen was the file printer.
    std::string home = homeDir();
    std::string startedFrom = makeTempDir("started-from");
    startedFromDir(startedFrom);
    gtk_print_settings_set_printer(QVBrowserView::sharedPrintSettings(), "Print to File");
    // The print dialog runs its own loop inside the key's handling: a timer in that
    // loop clicks Print once the file printer is chosen and the dialog has the focus.
    struct Watch {
        bool clicked = false;
        gint64 seenAt = 0;
    } watch;
    guint timer = g_timeout_add(100, [](gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        GtkWindow* dialog = visibleToplevel([](GtkWindow* w) { return g_str_equal(G_OBJECT_TYPE_NAME(w), "GtkPrintUnixDialog"); });
        if (!dialog || watch->clicked)
            return G_SOURCE_CONTINUE;
        if (!watch->seenAt)
            watch->seenAt = g_get_monotonic_time();
        GtkWidget* print = findWidget(GTK_WIDGET(dialog), [](GtkWidget* w) {
            return GTK_IS_BUTTON(w) && gtk_widget_is_sensitive(w) &&
                   findWidget(w, [](GtkWidget* l) { return GTK_IS_LABEL(l) && g_str_equal(gtk_label_get_text(GTK_LABEL(l)), "Print"); });
        });
        if (print && gtk_window_is_active(dialog)) {
            watch->clicked = true;
            clickWidget(print);
        } else if (g_get_monotonic_time() - watch->seenAt > 15 * G_USEC_PER_SEC) {
            // A dialog that never gets ready would hold the test in its loop for good.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        return G_SOURCE_CONTINUE;
    }, &watch);
    ASSERT_TRUE(pressKeys("ctrl+p"));
    bool done = RunLoop::runUntil([&] { return watch.clicked; }, 20) && RunLoop::runUntil([&] {
        return !visibleToplevel([](GtkWindow* w) { return g_str_equal(G_OBJECT_TYPE_NAME(w), "GtkPrintUnixDialog"); });
    }, 10);
    g_source_remove(timer);
    auto pdfsIn = [](const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& name : FileUtil::listDirectory(folder))
            if (g_str_has_suffix(name.c_str(), ".pdf"))
                out.push_back(name);
        return out;
    };
    bool written = done && RunLoop::runUntil([&] {
        auto pdfs = pdfsIn(home);
        return pdfs.size() == 1 && fileText(home + "/" + pdfs[0]).find("%%EOF") != std::string::npos;
    }, 30);
    std::vector<std::string> stray = pdfsIn(startedFrom);
    ASSERT_TRUE(done) << "Print was never clicked";
    EXPECT_TRUE(written) << "nothing printed into " << home;
    EXPECT_TRUE(stray.empty()) << "printed into the folder the program was started from: " << stray.front();
}
