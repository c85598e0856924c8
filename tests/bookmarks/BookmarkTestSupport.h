#pragma once
// Shared set-up of the bookmark tests: a fresh bookmark manager, preference
// store and persistence registry per test, and a recorder of the bookmark
// notifications with the thread each arrived on.

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "bookmarks/BookmarkManager.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <mutex>

namespace orvane::test {

struct RecordedNote {
    std::string name;
    const void* object;
    Value userInfo;
    bool onMainThread;
};

class NoteRecorder {
public:
    NoteRecorder(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            mObservers.emplace_back(name, nullptr, [this](const Notification& n) {
                std::lock_guard<std::mutex> lock(mMutex);
                notes.push_back({n.name, n.object, n.userInfo, RunLoop::isMainThread()});
            });
    }
    std::size_t count(const std::string& name) const
    {
        std::size_t c = 0;
        for (const auto& n : notes)
            c += n.name == name;
        return c;
    }
    std::vector<RecordedNote> notes;

private:
    std::mutex mMutex;
    std::vector<NotificationObserver> mObservers;
};

class BookmarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunLoop::runFor(0.01);
        BookmarkManager::destroySharedManagerForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        ProfilePersistence::resetForTesting();
        bookmarksPath = profileDir() + "/bookmarks.plist";
    }
    void TearDown() override
    {
        BookmarkManager::destroySharedManagerForTesting();
        RunLoop::runFor(0.01);
    }
    BookmarkManager& loadedManager()
    {
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        EXPECT_TRUE(m.bookmarksLoaded());
        if (m.undoManager())
            m.undoManager()->setGroupsByEvent(false);
        return m;
    }
    std::vector<std::string> titles(const BookmarkFolder& f)
    {
        std::vector<std::string> out;
        for (const auto& c : f.children())
            out.push_back(c->title());
        return out;
    }
    std::string bookmarksPath;
};

inline BookmarkPtr bm(const std::string& title, const std::string& url = {})
{
    return Bookmark::bookmarkWithTitle(title, url.empty() ? "http://" + title + ".example/" : url);
}

} // namespace orvane::test
