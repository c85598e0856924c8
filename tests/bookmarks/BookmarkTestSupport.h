/*
 * Gives each bookmark test its own singletons and the helpers to inspect the result. SetUp drops
 * the shared manager, preferences and persistence, and a test then calls loadedManager() to get a
 * manager with its bookmarks loaded. NoteRecorder collects notifications from its construction on,
 * so it is created just before the step under test. shape() and titles() turn a tree into plain
 * values that can be compared without item identities.
 */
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
    // Kept only to compare senders by address; it does not keep the sender alive.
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
                // Notes can arrive on different threads, so appends to the shared vector take
                // turns.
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
    // Declared last so that the observers are destroyed before the mutex and notes their callbacks
    // use. Those callbacks capture this, so a recorder has to stay where it was built.
    std::vector<NotificationObserver> mObservers;
};

class BookmarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lets work already queued on the run loop finish before the shared objects are replaced.
        RunLoop::runFor(0.01);
        BookmarkManager::destroySharedManagerForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        ProfilePersistence::resetForTesting();
        bookmarksPath = profileDir() + "/bookmarks.plist";
        // The desktop-search folder is rebuilt at load at once, not after the program's wait.
        BookmarkManager::setDesktopSearchRebuildDelay(0);
    }
    void TearDown() override
    {
        BookmarkManager::destroySharedManagerForTesting();
        RunLoop::runFor(0.01);
    }
    // The reference is good until TearDown destroys the shared manager.
    BookmarkManager& loadedManager()
    {
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        // ASSERT_TRUE would not compile here, since it returns from the function without a value.
        EXPECT_TRUE(m.bookmarksLoaded());
        // Grouping by event would merge all changes of one run loop pass into a single undo step.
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

// The shape of a tree without identities: titles, addresses, keywords,
// descriptions, visits, groups and separators.
inline Value shape(const BookmarkItem& item)
{
    if (item.isFolder()) {
        auto& f = static_cast<const BookmarkFolder&>(item);
        Array children;
        for (const auto& c : f.children())
            children.push_back(shape(*c));
        Value d = Value::dictionary({{"folder", Value(f.title())}, {"children", Value(children)}});
        // Optional keys are set only when they hold something, so an absent key means empty, zero
        // or false.
        if (f.isGroup())
            d.set("group", Value(true));
        if (!f.shortcut().empty())
            d.set("keyword", Value(f.shortcut()));
        if (!f.itemDescription().empty())
            d.set("description", Value(f.itemDescription()));
        return d;
    }
    auto& b = static_cast<const Bookmark&>(item);
    // A separator becomes a bare string, so it cannot equal a bookmark's dictionary.
    if (b.isSeparator())
        return Value("---");
    Value d = Value::dictionary({{"title", Value(b.title())}, {"url", Value(b.url())}});
    if (!b.shortcut().empty())
        d.set("keyword", Value(b.shortcut()));
    if (!b.itemDescription().empty())
        d.set("description", Value(b.itemDescription()));
    if (b.lastVisit())
        d.set("visit", Value(b.lastVisit()->secondsSince1970));
    if (b.visitCount())
        d.set("count", Value(b.visitCount()));
    return d;
}

// An empty url is replaced by one built from the unescaped title: "a" gets the host a.example.
inline BookmarkPtr bm(const std::string& title, const std::string& url = {})
{
    return Bookmark::bookmarkWithTitle(title, url.empty() ? "http://" + title + ".example/" : url);
}

} // namespace orvane::test
