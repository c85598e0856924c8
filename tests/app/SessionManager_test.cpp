/*
 * Tests how SessionManager writes the open browser windows to WindowState.plist, filters what it
 * reads back and rebuilds windows from it. FakeSource hands out FakeWindow objects from front to
 * back, and both record what a restore does. The plain tests cover the address, sanitising and
 * geometry functions; the fixture tests take the whole path through real files, timers on the run
 * loop and the error records of ProfilePersistence. The manager and its window source are
 * process-wide, so a test that installs its own source puts the fixture's back before its own is
 * destroyed.
 */
#include "app/SessionManager.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "platform/FileUtil.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"
#include "support/HostilePropertyList.h"
#include "support/XMLText.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// ---- a stand-in for the browser windows ----

struct FakeWindow : SessionBrowserWindow {
    std::vector<SessionTabState> tabList;
    std::optional<size_t> selected;
    bool mini = false, toolbar = true, bookmarkBar = true, statusBar = false;
    Rect windowFrame{100, 100, 800, 600};
    std::optional<Rect> screen;
    // Runs at the end of openURLArray, which lets a test act in the middle of a restore.
    std::function<void()> onOpen;
    // What a restore did to the window, in order.
    std::vector<std::string> calls;
    std::vector<std::string> opened;
    // This and openPopups start at values that the round trip test does not expect, so an argument
    // that is not passed on shows up.
    int openPolicy = -1;
    bool openPopups = true;

    std::vector<SessionTabState> tabs() const override { return tabList; }
    std::optional<size_t> selectedTabIndex() const override { return selected; }
    bool isMiniaturized() const override { return mini; }
    bool toolbarIsVisible() const override { return toolbar; }
    bool bookmarkBarIsVisible() const override { return bookmarkBar; }
    bool statusBarIsVisible() const override { return statusBar; }
    Rect frame() const override { return windowFrame; }
    std::optional<Rect> screenVisibleFrame() const override { return screen; }
    void setToolbarVisible(bool v) override { toolbar = v; calls.push_back("toolbar"); }
    void setBookmarkBarIsVisible(bool v) override { bookmarkBar = v; calls.push_back("bookmarkBar"); }
    void setStatusBarIsVisible(bool v) override { statusBar = v; calls.push_back("statusBar"); }
    void setFrame(const Rect& f) override { windowFrame = f; calls.push_back("frame"); }
    void showWindow() override { calls.push_back("show"); }
    // Replaces the tabs with the opened addresses, so the window afterwards reports the restored
    // tabs as a real one would. The hook comes last and therefore sees the new list.
    void openURLArray(const std::vector<std::string>& urls, int policy, bool popups) override
    {
        calls.push_back("open");
        opened = urls;
        openPolicy = policy;
        openPopups = popups;
        tabList.clear();
        for (const auto& u : urls)
            tabList.push_back({false, "", u});
        if (onOpen)
            onOpen();
    }
    void selectTabViewItemAtIndex(size_t i) override { selected = i; calls.push_back("select"); }
    void miniaturize() override { mini = true; calls.push_back("miniaturize"); }
};

struct FakeSource : SessionWindowSource {
    // Held by pointer so that a window keeps its address when the vector grows or is reordered.
    // The references returned by add() and the entries in created rely on this.
    std::vector<std::unique_ptr<FakeWindow>> windows; // front-most first
    std::vector<FakeWindow*> created;                 // in creation order
    std::vector<Rect> screens{Rect(0, 0, 1920, 1080)};
    SessionDownloadWindowState download;
    std::vector<std::string> downloadCalls;
    // Counts how often the window list was asked for, which tells how many saves took a picture of
    // the windows.
    int snapshots = 0;
    std::function<void(FakeWindow&)> onCreate;

    // Appends at the back, so the window added first is the front-most one.
    FakeWindow& add(std::vector<std::string> urls, size_t selected = 0)
    {
        auto w = std::make_unique<FakeWindow>();
        for (auto& u : urls)
            w->tabList.push_back({u == "about:blank", "", u});
        w->selected = selected;
        windows.push_back(std::move(w));
        return *windows.back();
    }
    std::vector<SessionBrowserWindow*> browserWindowsFrontToBack() override
    {
        ++snapshots;
        std::vector<SessionBrowserWindow*> out;
        for (auto& w : windows)
            out.push_back(w.get());
        return out;
    }
    // Compares addresses and does not look into the object, so a test may pass something that is
    // not a window.
    bool isBrowserWindow(const void* window) override
    {
        for (auto& w : windows)
            if (w.get() == window)
                return true;
        return false;
    }
    // Since a new window goes in front, a restore has to create the windows from back to front to
    // get the saved order again. The list created keeps the order of the calls, which is the
    // reverse of windows.
    SessionBrowserWindow* createBrowserWindow() override
    {
        windows.insert(windows.begin(), std::make_unique<FakeWindow>()); // a new window comes to the front
        created.push_back(windows.front().get());
        if (onCreate)
            onCreate(*windows.front());
        return windows.front().get();
    }
    std::vector<Rect> screenVisibleFrames() override { return screens; }
    // Needs at least one entry in screens, because front() on an empty vector is undefined.
    std::optional<Rect> mainScreenVisibleFrame() override { return screens.front(); }
    SessionDownloadWindowState downloadWindowState() override { return download; }
    void showDownloadWindow(bool miniaturized) override
    {
        downloadCalls.push_back(miniaturized ? "show-miniaturized" : "show");
    }
    void makeDownloadWindowKeyAndFront() override { downloadCalls.push_back("key"); }
};

class SessionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lets work left over from an earlier test run before the observer below exists, so that
        // it does not end up in notices.
        RunLoop::runFor(0.01);
        ProfilePersistence::resetForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        SessionManager::resetSharedInstanceForTesting();
        SessionManager::setWindowSource(&source);
        path = test::profileDir() + "/WindowState.plist";
        problems = NotificationObserver(ProfilePersistenceProblemNotification, nullptr,
                                        [this](const Notification& n) { notices.push_back(n.userInfo); });
    }
    void TearDown() override
    {
        // The manager is discarded while its source is still in place; then the pointer to source,
        // which dies with the fixture, is cleared.
        SessionManager::resetSharedInstanceForTesting();
        SessionManager::setWindowSource(nullptr);
        PreferenceManager::resetSharedInstanceForTesting();
        ProfilePersistence::resetForTesting();
    }
    SessionManager& sm() { return SessionManager::sharedInstance(); }
    // Sets both preferences, because either one turns saving on. With the crash preference off,
    // the argument alone decides.
    void enableSaving(bool on = true)
    {
        PreferenceManager::sharedInstance().setPref(kParunPrefSessionSaveEnabled, on);
        PreferenceManager::sharedInstance().setPref(kParunPrefSessionSaveRestoreAfterCrash, false);
    }
    static Value windowWithTabs(std::vector<Value> tabs, Value selected = Value(0))
    {
        return Value::dictionary({{"Tabs", Value(Array(tabs.begin(), tabs.end()))}, {"SelectedTab", selected}});
    }
    static Value session(Array windows) { return Value::dictionary({{"BrowserWindows", Value(std::move(windows))}}); }

    FakeSource source;
    std::string path;
    NotificationObserver problems;
    std::vector<Value> notices;
};

TEST(SessionURLs, OnlySafeAddressesAreRestorable)
{
    // Scheme and about: names are compared without regard to case. An http address needs a host
    // and a file address an absolute path. Only certain about: pages are accepted, so about:config
    // is refused. A view-source: address is judged by the address inside it, where http and file
    // pass but about:blank does not, although it is accepted on its own.
    struct Row {
        std::string url;
        bool restorable;
    } rows[] = {
        {"http://example.org/", true},
        {"HTTPS://example.org/a?b#c", true},
        {"https:///nohost", false},
        {"http://", false},
        {"file:///home/user/page.html", true},
        {"file:relative/path", false},
        {"about:blank", true},
        {"about:BookMarks", true},
        {"about:history", true},
        {"about:licence", true},
        {"about:config", false},
        {"about:", false},
        {"view-source:https://example.org/", true},
        {"view-source:file:///tmp/a.html", true},
        {"view-source:about:blank", false},
        {"view-source:javascript:alert(1)", false},
        {"x-orvane-about:bookmarks", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://example.org/", false},
        {"not a url", false},
        {"", false},
        {"http://example.org/" + std::string(65536 - 19, 'a'), true},
        {"http://example.org/" + std::string(65536 - 18, 'a'), false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SessionManager::isRestorableSessionURL(r.url), r.restorable) << r.url.substr(0, 60);
    // A value from a property list can have another type or be absent; anything but a string is
    // refused.
    EXPECT_FALSE(SessionManager::isRestorableSessionURL(Value(42)));
    EXPECT_FALSE(SessionManager::isRestorableSessionURL(Value()));
}

TEST(SessionSanitiser, KeepsSafeTabsAndMovesTheSelection)
{
    // Tabs 1 and 3 are unsafe, and tab 3 is the selected one. Three tabs remain from the old
    // places 0, 2 and 4, and the selection moves to new index 1, b.example, the last kept tab
    // before the old selection.
    Value w = Value::dictionary({
        {"Tabs", Value::array({"http://a.example/", "javascript:void(0)", "http://b.example/", "data:,x",
                               "http://c.example/"})},
        {"SelectedTab", 3},
        {"Frame", "{{10, 20}, {640, 480}}"},
        {"Miniaturized", 1},
        {"ToolbarVisible", false},
        {"StatusBarVisible", "yes"}, // not a number: left out
    });
    auto out = SessionManager::sanitizedWindowState(
        Value::dictionary({{"BrowserWindows", Value::array({w})},
                           {"DownloadWindow", Value::dictionary({{"Visible", true}, {"Key", "no"}})}}));
    ASSERT_TRUE(out);
    const Value& win = out->get("BrowserWindows").at(0);
    EXPECT_EQ(win.get("Tabs"), Value::array({"http://a.example/", "http://b.example/", "http://c.example/"}));
    EXPECT_EQ(win.get("SelectedTab").asInteger(), 1);
    EXPECT_EQ(win.get("Frame").asString(), "{{10, 20}, {640, 480}}");
    // A stored number is accepted as a flag. A string is not: its key is dropped and the rest of
    // the window kept.
    EXPECT_EQ(win.get("Miniaturized"), Value(true));
    EXPECT_EQ(win.get("ToolbarVisible"), Value(false));
    EXPECT_FALSE(win.has("StatusBarVisible"));
    // A key missing from the input stays missing; no default is filled in.
    EXPECT_FALSE(win.has("BookmarkBarVisible"));
    EXPECT_EQ(out->get("DownloadWindow"), Value::dictionary({{"Visible", true}}));
}

TEST(SessionSanitiser, SelectedIndexRules)
{
    const Value tabs[] = {"http://a.example/", "http://b.example/", "http://c.example/"};
    // Three tabs allow the indexes 0 to 2. Values that are negative, not finite or not numbers
    // become 0, 99 is cut to 2 and 1.7 loses its fraction and becomes 1. Converting NaN or
    // infinity to an integer is undefined in C++, so they have to be caught before the conversion.
    struct Row {
        const char* name;
        Value selected;
        int expected;
    } rows[] = {
        {"negative", Value(-2), 0},       {"not a number", Value("2"), 0}, {"not finite", Value(std::nan("")), 0},
        {"infinite", Value(INFINITY), 0}, {"beyond the end", Value(99), 2}, {"fraction", Value(1.7), 1},
        {"missing", Value(), 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Value w = Value::dictionary({{"Tabs", Value::array({tabs[0], tabs[1], tabs[2]})}});
        // For the "missing" row the key is left out altogether, not stored as a null value.
        if (!r.selected.isNull())
            w.set("SelectedTab", r.selected);
        auto out = SessionManager::sanitizedWindowState(Value::dictionary({{"BrowserWindows", Value::array({w})}}));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->get("BrowserWindows").at(0).get("SelectedTab").asInteger(), r.expected);
    }
}

TEST(SessionSanitiser, BoundsAndRefusals)
{
    auto oneTab = [] { return Value::dictionary({{"Tabs", Value::array({"http://a.example/"})}}); };
    // Fifty windows is the limit. One more refuses the whole session; it is not cut down to fifty.
    Array fifty(50, oneTab()), fiftyOne(51, oneTab());
    EXPECT_TRUE(SessionManager::sanitizedWindowState(Value::dictionary({{"BrowserWindows", Value(fifty)}})));
    EXPECT_FALSE(SessionManager::sanitizedWindowState(Value::dictionary({{"BrowserWindows", Value(fiftyOne)}})));

    // Too many tabs are treated more mildly than too many windows: only the window concerned is
    // dropped, and its neighbour with one tab survives.
    Array many(501, Value("http://a.example/"));
    Value big = Value::dictionary({{"Tabs", Value(many)}});
    auto out = SessionManager::sanitizedWindowState(Value::dictionary({{"BrowserWindows", Value::array({big, oneTab()})}}));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->get("BrowserWindows").size(), 1u) << "the 501-tab window is left out";

    EXPECT_FALSE(SessionManager::sanitizedWindowState(Value::array({})));
    EXPECT_FALSE(SessionManager::sanitizedWindowState(Value::dictionary({{"BrowserWindows", "x"}})));
    Value onlyBad = Value::dictionary({{"Tabs", Value::array({"javascript:1"})}});
    EXPECT_FALSE(SessionManager::sanitizedWindowState(Value::dictionary({{"BrowserWindows", Value::array({onlyBad})}})))
        << "no window survives";
    // An empty list is a valid session with no windows, unlike a list whose windows were all
    // thrown out, which is refused above.
    auto empty = SessionManager::sanitizedWindowState(Value::dictionary({{"BrowserWindows", Value::array({})}}));
    ASSERT_TRUE(empty) << "an empty session is valid";

    // A width of 119 or a height of 79 is too small even when the other side is 500, and 1e999 is
    // beyond the range of a double. A bad frame costs the window only its frame; the tabs are
    // kept.
    for (const char* frame : {"{{0, 0}, {119, 500}}", "{{0, 0}, {500, 79}}", "{{nan, 0}, {500, 500}}",
                              "{{0, 0}, {1e999, 500}}", "garbage"}) {
        Value w = oneTab();
        w.set("Frame", frame);
        auto r = SessionManager::sanitizedWindowState(Value::dictionary({{"BrowserWindows", Value::array({w})}}));
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->get("BrowserWindows").at(0).has("Frame")) << frame;
    }
}

TEST(SessionFrames, TextFormAndScreenFitting)
{
    EXPECT_EQ(SessionManager::stringFromRect(Rect(10, 20.5, 640, 480)), "{{10, 20.5}, {640, 480}}");
    EXPECT_EQ(SessionManager::rectFromString("{{10, 20.5}, {640, 480}}"), Rect(10, 20.5, 640, 480));
    // A missing size pair reads as zero by zero and does not spoil the origin.
    EXPECT_EQ(SessionManager::rectFromString("{{-10, 5}}"), Rect(-10, 5, 0, 0));

    // In the first case the frame covers x from 1800 to 2600, so 120 units lie on the left screen
    // and 680 on the right; x rises to 1920, where the right screen begins. In the second, x comes
    // back from 5000 to 1920 - 800 = 1120. In both, y already fits and stays 100.
    const Rect left(0, 0, 1920, 1080), right(1920, 0, 1280, 1024);
    // Mostly on the right screen: moved inside it.
    EXPECT_EQ(SessionManager::fittedFrame(Rect(1800, 100, 800, 600), left, {left, right}), Rect(1920, 100, 800, 600));
    // On a screen that is gone: onto the window's own screen.
    EXPECT_EQ(SessionManager::fittedFrame(Rect(5000, 100, 800, 600), left, {left}), Rect(1120, 100, 800, 600));
    // Larger than the screen: shrunk to it.
    EXPECT_EQ(SessionManager::fittedFrame(Rect(-50, -50, 3000, 2000), left, {left}), left);
    // With no screen to fit to, the frame comes back unchanged, however small it is.
    EXPECT_EQ(SessionManager::fittedFrame(Rect(1, 2, 3, 4), std::nullopt, {}), Rect(1, 2, 3, 4));
}

TEST_F(SessionManagerTest, SaveAndRestoreRoundTrip)
{
    FakeWindow& front = source.add({"https://front.example/", "about:blank", "view-source:about:blank"}, 1);
    front.tabList[1].pendingURI = "https://still-loading.example/"; // first page not loaded yet
    front.windowFrame = Rect(50, 60, 900, 700);
    front.bookmarkBar = false;
    front.statusBar = true;
    FakeWindow& back = source.add({"file:///tmp/page.html", "javascript:alert(1)"}, 0);
    back.mini = true;
    source.download = {false, true, true};

    ASSERT_TRUE(sm().saveWindowState());
    auto file = PropertyList::readFile(path);
    ASSERT_TRUE(file);
    const Value& saved = file->get("BrowserWindows");
    ASSERT_EQ(saved.size(), 2u);
    // The second tab is saved under the address it was still loading. view-source:about:blank
    // cannot be restored and is written as about:blank, not dropped, so the selected index still
    // points at the same tab.
    EXPECT_EQ(saved.at(0).get("Tabs"),
              Value::array({"https://front.example/", "https://still-loading.example/", "about:blank"}));
    EXPECT_EQ(saved.at(1).get("Tabs"), Value::array({"file:///tmp/page.html", "about:blank"}))
        << "the tab count is kept";
    EXPECT_EQ(saved.at(0).get("Frame").asString(), "{{50, 60}, {900, 700}}");
    EXPECT_TRUE(sm().hasSavedState());
    EXPECT_FALSE(sm().isDirty());

    // A later start restores into new windows.
    FakeSource next;
    SessionManager::setWindowSource(&next);
    // A new manager has nothing in memory, so what it restores must come from the file. The new
    // source is already installed at this point.
    SessionManager::resetSharedInstanceForTesting();
    sm().restoreWindowState();
    ASSERT_EQ(next.created.size(), 2u);
    FakeWindow& r0 = *next.created[1]; // the front-most window is made last
    FakeWindow& r1 = *next.created[0];
    EXPECT_EQ(next.windows.front().get(), &r0);
    EXPECT_EQ(r0.opened, (std::vector<std::string>{"https://front.example/", "https://still-loading.example/",
                                                   "about:blank"}));
    EXPECT_EQ(r0.openPolicy, 1);
    EXPECT_FALSE(r0.openPopups);
    EXPECT_EQ(r0.selected, std::optional<size_t>(1));
    EXPECT_EQ(r0.windowFrame, Rect(50, 60, 900, 700));
    EXPECT_FALSE(r0.bookmarkBar);
    EXPECT_TRUE(r0.statusBar);
    // The bars and the frame are set before the window is shown, so it appears in its final shape.
    // The selection follows the opening because the tabs have to exist first.
    EXPECT_EQ(r0.calls, (std::vector<std::string>{"toolbar", "bookmarkBar", "statusBar", "frame", "show", "open",
                                                  "select"}));
    EXPECT_TRUE(r1.mini);
    // Miniaturizing comes last, after the window has been shown and its tabs opened.
    EXPECT_EQ(r1.calls.back(), "miniaturize");
    EXPECT_EQ(next.downloadCalls, (std::vector<std::string>{"show", "key"}));
    // next is about to go out of scope, so the global pointer must not stay on it.
    SessionManager::setWindowSource(&source);
}

TEST_F(SessionManagerTest, RestoreFallsBackToTheBackupAndIgnoresItsOwnChanges)
{
    // Saving has to be on, or the check for a pending save at the end would pass for the wrong
    // reason.
    enableSaving();
    source.add({"https://one.example/"});
    ASSERT_TRUE(sm().saveWindowState());
    source.windows.front()->tabList[0].currentURI = "https://two.example/";
    // The second save turns the first file into the backup. The main file then holds two.example
    // and the backup one.example, so the address restored below tells which of them was read.
    ASSERT_TRUE(sm().saveWindowState());
    test::writeFile(path, "garbage");

    FakeSource next;
    // Reports a change as soon as a window has opened its tabs, while the restore is still
    // running. A save scheduled from there could store a session that is only partly rebuilt.
    next.onCreate = [](FakeWindow& w) { w.onOpen = [] { SessionManager::sharedInstance().windowStateChanged(); }; };
    SessionManager::setWindowSource(&next);
    EXPECT_TRUE(sm().hasSavedState());
    sm().restoreWindowState();
    ASSERT_EQ(next.created.size(), 1u);
    EXPECT_EQ(next.created[0]->opened, std::vector<std::string>{"https://one.example/"});
    EXPECT_FALSE(sm().hasPendingPersist()) << "changes during a restore schedule no save";
    SessionManager::setWindowSource(&source);
}

TEST_F(SessionManagerTest, NothingValidStoredMeansNothingRestored)
{
    EXPECT_FALSE(sm().hasSavedState());
    Array fiftyOne(51, windowWithTabs({"http://a.example/"}));
    // This is a well-formed property list; only its 51 windows break the limit. The refusal
    // therefore comes from the session rules and not from the parser.
    ASSERT_TRUE(PropertyList::writeFile(session(fiftyOne), path));
    EXPECT_FALSE(sm().hasSavedState());
    sm().restoreWindowState();
    EXPECT_TRUE(source.created.empty());
    EXPECT_TRUE(ProfilePersistence::errorAtPath(path)) << "the unusable file is recorded";
}

TEST_F(SessionManagerTest, ChangesAreSavedOnceTwoSecondsAfterTheFirst)
{
    enableSaving();
    source.add({"https://a.example/"});
    sm().windowStateChanged();
    sm().windowStateChanged();
    EXPECT_TRUE(sm().hasPendingPersist());
    RunLoop::runFor(1.0);
    sm().windowStateChanged(); // does not move the pending save
    // One second after the first change the save is not yet due.
    EXPECT_FALSE(FileUtil::fileExists(path));
    // The save is due about one second into this wait; the rest is slack for a slow machine.
    EXPECT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(path); }, 2.5));
    EXPECT_EQ(source.snapshots, 1) << "one save for the whole burst";
    EXPECT_FALSE(sm().hasPendingPersist());
    EXPECT_FALSE(sm().isDirty());

    // Window notifications count only for browser windows.
    NotificationCenter::defaultCenter().post("NSWindowDidMoveNotification", &source);
    EXPECT_FALSE(sm().hasPendingPersist());
    NotificationCenter::defaultCenter().post("NSWindowDidResizeNotification", source.windows.front().get());
    EXPECT_TRUE(sm().hasPendingPersist());
}

TEST_F(SessionManagerTest, WithBothPreferencesOffNothingIsWritten)
{
    enableSaving(false);
    source.add({"https://a.example/"});
    sm().windowStateChanged();
    EXPECT_FALSE(sm().hasPendingPersist());
    // Only the crash preference is turned on here; the other one stays off.
    PreferenceManager::sharedInstance().setPref(kParunPrefSessionSaveRestoreAfterCrash, true);
    sm().windowStateChanged();
    EXPECT_TRUE(sm().hasPendingPersist()) << "either preference turns saving on";
}

TEST_F(SessionManagerTest, FailedSaveIsRetriedUntilItSucceeds)
{
    enableSaving();
    source.add({"https://a.example/"});
    // A directory at this path keeps the file from being put in place, so the save fails whatever
    // the user's rights are.
    FileUtil::createDirectories(path); // something unreadable where the file belongs
    EXPECT_FALSE(sm().saveWindowState());
    EXPECT_TRUE(sm().isDirty());
    EXPECT_TRUE(sm().hasPendingPersist());
    FileUtil::removeTree(path);
    // The test does not save again itself. The retry scheduled by the failure has to find the path
    // free and write the file.
    EXPECT_TRUE(RunLoop::runUntil([&] { return FileUtil::isRegularFile(path); }, 3.0));
    EXPECT_FALSE(sm().isDirty());
    // A later success also removes the error recorded for this path.
    EXPECT_FALSE(ProfilePersistence::errorAtPath(path));
}

TEST_F(SessionManagerTest, OversizedSessionIsSavedBoundedAndReportedOnce)
{
    enableSaving();
    // With the large window added below there are 53 windows, three more than the limit.
    for (int i = 0; i < 52; ++i)
        source.add({"https://w" + std::to_string(i) + ".example/"});
    std::vector<std::string> many;
    for (int i = 0; i < 505; ++i)
        many.push_back("https://t" + std::to_string(i) + ".example/");
    // The last of the 505 tabs is selected, so its index 504 lies beyond the 500 tabs that are
    // kept.
    source.add(many, 504);
    // Moves the last window to the front and shifts the others back by one. The saved fifty are
    // then the large window and w0 to w48.
    std::rotate(source.windows.begin(), source.windows.end() - 1, source.windows.end()); // the big one in front

    EXPECT_TRUE(sm().saveWindowState());
    EXPECT_FALSE(sm().isDirty()) << "no retry loop";
    auto file = PropertyList::readFile(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->get("BrowserWindows").size(), 50u);
    EXPECT_EQ(file->get("BrowserWindows").at(0).get("Tabs").size(), 500u);
    // The selection is cut from 504 to 499, the last tab that was kept.
    EXPECT_EQ(file->get("BrowserWindows").at(0).get("SelectedTab").asInteger(), 499);
    EXPECT_EQ(file->get("BrowserWindows").at(1).get("Tabs"), Value::array({"https://w0.example/"}));
    // Reading refuses a session beyond the limits, so the cut made while saving is what keeps this
    // file restorable.
    EXPECT_TRUE(sm().hasSavedState());
    EXPECT_TRUE(sm().saveWindowState());
    // The notification arrives through the run loop, so a second notice from the repeated save
    // would need this time to show up.
    RunLoop::runFor(0.05);
    ASSERT_EQ(notices.size(), 1u) << "told once";
    EXPECT_EQ(notices[0].get("path").asString(), path);
    EXPECT_FALSE(ProfilePersistence::hasErrors()) << "the bounded session was saved";
}

TEST_F(SessionManagerTest, ClearingRemovesRecoveryFilesAndRetriesAFailedDeletion)
{
    enableSaving();
    source.add({"https://a.example/"});
    ASSERT_TRUE(sm().saveWindowState());
    // The second save creates the ".bak" file that the clearing has to remove as well. The
    // ".corrupt-ABC" file written next takes the place of a damaged copy kept aside.
    ASSERT_TRUE(sm().saveWindowState());
    test::writeFile(path + ".corrupt-ABC", "old");
    ASSERT_TRUE(FileUtil::fileExists(path + ".bak"));
    EXPECT_TRUE(sm().clearSavedState());
    // If the backup survived, the next start could fall back to it and bring the cleared session
    // back.
    for (const std::string& p : {path, path + ".bak", path + ".corrupt-ABC"})
        EXPECT_FALSE(FileUtil::fileExists(p)) << p;
    EXPECT_FALSE(sm().hasSavedState());

    // A deletion that fails blocks saving and is retried.
    FileUtil::createDirectories(path);
    EXPECT_FALSE(sm().clearSavedState());
    EXPECT_TRUE(sm().hasPendingPersist());
    sm().windowStateChanged(); // ignored while the clear is pending
    // While a clear is pending, a save request tries the deletion again and writes nothing. It
    // reports failure here because the directory is still in the way.
    EXPECT_FALSE(sm().saveWindowState()) << "a save becomes the pending deletion";
    EXPECT_TRUE(FileUtil::isDirectory(path));
    FileUtil::removeTree(path);
    // Once the obstacle is gone, the scheduled retry completes the clear, and nothing stays
    // pending.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !sm().hasPendingPersist(); }, 3.0));
    EXPECT_FALSE(FileUtil::fileExists(path)) << "the retry deleted, it did not save";
    sm().windowStateChanged();
    EXPECT_TRUE(sm().hasPendingPersist()) << "saving works again";
}

TEST_F(SessionManagerTest, TheLastWindowToCloseStaysTheSession)
{
    enableSaving();
    // Joins the tabs of the saved windows into one list in file order. A missing or unreadable
    // file gives an empty list, so the tests for emptiness below first assert that the save
    // succeeded.
    auto tabsSaved = [&] {
        std::vector<std::string> tabs;
        auto file = PropertyList::readFile(path);
        if (file)
            for (const Value& w : file->get("BrowserWindows").asArray())
                for (const Value& t : w.get("Tabs").asArray())
                    tabs.push_back(t.asString());
        return tabs;
    };
    auto close = [&](FakeWindow* w) {
        // The window is still listed while it closes, then leaves the list.
        NotificationCenter::defaultCenter().post("NSWindowWillCloseNotification", w);
        // Erasing the entry destroys the window, so references such as front and last must not be
        // used after this call.
        std::erase_if(source.windows, [&](const auto& p) { return p.get() == w; });
    };
    FakeWindow& front = source.add({"https://a.example/"});
    FakeWindow& last = source.add({"https://b.example/", "https://c.example/"}, 1);

    // Closing one of two windows: the other one is the session.
    close(&front);
    // The closed window is gone from the list while another remains, so only the remaining one is
    // written.
    ASSERT_TRUE(sm().saveWindowState());
    EXPECT_EQ(tabsSaved(), (std::vector<std::string>{"https://b.example/", "https://c.example/"}));

    // Closing the last one ends the program: its tabs are what the next start restores.
    close(&last);
    // The source has no windows left. The tabs come from what the manager remembered when the
    // close was announced, which happened while the window was still listed.
    ASSERT_TRUE(sm().saveWindowState());
    EXPECT_EQ(tabsSaved(), (std::vector<std::string>{"https://b.example/", "https://c.example/"}));
    auto file = PropertyList::readFile(path);
    ASSERT_TRUE(file);
    // The remembered window keeps its selected tab as well as its addresses.
    EXPECT_EQ(file->get("BrowserWindows").at(0).get("SelectedTab").asInteger(), 1);

    // A window opened afterwards replaces it.
    source.add({"https://d.example/"});
    ASSERT_TRUE(sm().saveWindowState());
    EXPECT_EQ(tabsSaved(), std::vector<std::string>{"https://d.example/"});
    // Empties the list without the close notification, so the manager has no closed window to fall
    // back on and writes an empty session.
    source.windows.clear();
    ASSERT_TRUE(sm().saveWindowState());
    EXPECT_TRUE(tabsSaved().empty()) << "a window that left without closing is not kept";

    // Clearing the session forgets the closed window too.
    FakeWindow& again = source.add({"https://e.example/"});
    close(&again);
    // The closed window is remembered at this point. The clear has to drop that memory too, or the
    // next save would write e.example back to disk.
    ASSERT_TRUE(sm().clearSavedState());
    ASSERT_TRUE(sm().saveWindowState());
    EXPECT_TRUE(tabsSaved().empty());
}

} // namespace

TEST_F(SessionManagerTest, AddressesWithCharactersXMLCannotHoldReadBackAfterARestart)
{
    std::vector<std::string> urls, expected;
    // Puts one such character into each address. An XML parser rejects a whole document for a
    // single forbidden character, so unless they are replaced while writing, one tab could cost
    // the entire session.
    for (const auto& c : test::charactersXMLCannotHold()) {
        urls.push_back("https://a.example/?q=" + c);
        expected.push_back("https://a.example/?q=" + test::kReplacementCharacter);
    }
    source.add(urls);
    ASSERT_TRUE(sm().saveWindowState());

    FakeSource next;
    SessionManager::setWindowSource(&next);
    // A new manager is needed for the addresses to pass through the file and not come from memory.
    SessionManager::resetSharedInstanceForTesting();
    sm().restoreWindowState();
    // No recorded error means that the main file itself could be read.
    EXPECT_FALSE(ProfilePersistence::errorAtPath(path));
    ASSERT_EQ(next.created.size(), 1u);
    EXPECT_EQ(next.created[0]->opened, expected);
    SessionManager::setWindowSource(&source);
}

TEST_F(SessionManagerTest, AFileNestedTooDeeplyRestoresTheBackupAndIsKeptAside)
{
    source.add({"https://kept.example/"});
    ASSERT_TRUE(sm().saveWindowState());
    // A first save leaves no backup, so one is made by hand before the main file is overwritten.
    ASSERT_TRUE(FileUtil::copyFile(path, path + ".bak"));
    // With 100000 levels, a reader that calls itself for each level could run out of stack. The
    // file has to be refused as damaged so that the restore can go on with the backup.
    const std::string hostile = test::nestedBinaryPropertyList(100000, true);
    test::writeFile(path, hostile);

    FakeSource next;
    SessionManager::setWindowSource(&next);
    SessionManager::resetSharedInstanceForTesting();
    sm().restoreWindowState();
    ASSERT_EQ(next.created.size(), 1u);
    EXPECT_EQ(next.created[0]->opened, std::vector<std::string>{"https://kept.example/"});
    auto copy = ProfilePersistence::preservedCopyOfPath(path);
    ASSERT_TRUE(copy);
    // The copy kept aside must match the damaged file byte for byte, so nothing in it is lost when
    // the main file is replaced.
    EXPECT_EQ(test::readFile(*copy), hostile);
    SessionManager::setWindowSource(&source);
}
