#pragma once
// Profiles of a chosen size for the benchmarks and for `make-profile`: history
// pages, bookmarks and a session, written in the program's own formats.

#include "browser/core/SessionWindowSource.h"
#include "platform/Value.h"

#include <memory>

#include <string>
#include <vector>

namespace orvane::bench {

// "history.sqlite" in `profileDir` with `pages` pages visited over the 8 days
// before `now` (inside the default lifetime), 5,000 sites.
bool writeHistory(const std::string& profileDir, int pages, double now);

// A stored bookmark tree of `count` bookmarks, 100 to a folder, under the menu;
// the bar is empty.
Value storedBookmarkTree(int count);
// "bookmarks.plist" in `profileDir` holding that tree.
bool writeBookmarks(const std::string& profileDir, int count);

// While it lives, the program's shared preference and session managers use
// `folder` as the profile (through ORVANE_PROFILE_DIR); both start afresh when it
// is made and again when it ends. They keep the folder they first saw, so without
// this a later benchmark of the same process would write into an earlier one's
// folder, maybe removed by then.
class ProfileFolderScope {
public:
    explicit ProfileFolderScope(const std::string& folder);
    ~ProfileFolderScope();
    ProfileFolderScope(const ProfileFolderScope&) = delete;
    ProfileFolderScope& operator=(const ProfileFolderScope&) = delete;
};

// "WindowState.plist" in `profileDir`: one window with these tabs, `selected` chosen.
bool writeSession(const std::string& profileDir, const std::vector<std::string>& tabURLs, std::size_t selected);

// Browser windows as the session keeper sees them, with fixed state.
struct FixedWindow : SessionBrowserWindow {
    std::vector<SessionTabState> tabList;
    std::size_t selected = 0;
    bool bookmarkBar = false;
    Rect frameRect = Rect(0, 0, 1024, 768);
    Rect screen = Rect(0, 0, 1280, 1024);

    std::vector<SessionTabState> tabs() const override { return tabList; }
    std::optional<std::size_t> selectedTabIndex() const override { return selected; }
    bool isMiniaturized() const override { return false; }
    bool toolbarIsVisible() const override { return true; }
    bool bookmarkBarIsVisible() const override { return bookmarkBar; }
    bool statusBarIsVisible() const override { return false; }
    Rect frame() const override { return frameRect; }
    std::optional<Rect> screenVisibleFrame() const override { return screen; }
    void setToolbarVisible(bool) override {}
    void setBookmarkBarIsVisible(bool) override {}
    void setStatusBarIsVisible(bool) override {}
    void setFrame(const Rect&) override {}
    void showWindow() override {}
    void openURLArray(const std::vector<std::string>&, int, bool) override {}
    void selectTabViewItemAtIndex(std::size_t) override {}
    void miniaturize() override {}
};

struct FixedWindowSource : SessionWindowSource {
    std::vector<std::unique_ptr<FixedWindow>> windows;
    Rect screen = Rect(0, 0, 1280, 1024);

    std::vector<SessionBrowserWindow*> browserWindowsFrontToBack() override
    {
        std::vector<SessionBrowserWindow*> out;
        for (auto& w : windows)
            out.push_back(w.get());
        return out;
    }
    bool isBrowserWindow(const void*) override { return true; }
    SessionBrowserWindow* createBrowserWindow() override { return nullptr; }
    std::vector<Rect> screenVisibleFrames() override { return {screen}; }
    std::optional<Rect> mainScreenVisibleFrame() override { return screen; }
    SessionDownloadWindowState downloadWindowState() override { return {}; }
    void showDownloadWindow(bool) override {}
    void makeDownloadWindowKeyAndFront() override {}
};

// A new temporary folder (removed by the caller).
std::string makeTemporaryFolder(const char* pattern);

} // namespace orvane::bench
