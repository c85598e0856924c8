/*
 * Checks the layered settings store, its typed getters and the ways its values reach the property
 * list on disk. Most tests share the store behind standard(); resetStandard() drops it, so the
 * next standard() reads the file again, which plays the part of a restart. A change is written by
 * a timer that needs the loop to turn, by synchronize(), or when the store goes. Some tests count
 * stored values or expect none, so they rely on starting with an empty store in the test's home
 * folder.
 */
#include "platform/UserDefaults.h"

#include "platform/DiskActivity.h"
#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"
#include "support/HostilePropertyList.h"
#include "support/XMLText.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Spelled out here rather than asked of the store, so that the first test can hold the store's own
// path against it.
std::string defaultsPath() { return test::homeDir() + "/.config/orvane/org.orvane.Orvane.plist"; }

// Finds the recovery copies by the start of their names, as the rest differs from copy to copy,
// and returns full paths. The search with position 0 is a plain "starts with" test.
std::vector<std::string> corruptCopies()
{
    std::vector<std::string> out;
    for (const auto& name : FileUtil::listDirectory(test::homeDir() + "/.config/orvane"))
        if (name.rfind("org.orvane.Orvane.plist.corrupt-", 0) == 0)
            out.push_back(test::homeDir() + "/.config/orvane/" + name);
    return out;
}

} // namespace

TEST(UserDefaults, ArgumentsWinOverTheApplicationDomainWhichWinsOverRegistration)
{
    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.path(), defaultsPath());
    d.registerDefaults({{"a", "registered"}, {"b", "registered"}, {"c", "registered"}});
    d.setString("a", "stored");
    d.setString("b", "stored");
    // The first element is the program's name; the pairs begin after it.
    d.setArguments({"orvane", "-a", "argument"});
    EXPECT_EQ(d.stringForKey("a"), "argument");
    EXPECT_EQ(d.stringForKey("b"), "stored");
    EXPECT_EQ(d.stringForKey("c"), "registered");
    EXPECT_TRUE(d.objectForKey("missing").isNull());
    EXPECT_FALSE(d.hasKey("missing"));

    // Only the application domain is the user's own setting.
    EXPECT_EQ(d.persistentObjectForKey("a").asString(), "stored");
    EXPECT_TRUE(d.persistentObjectForKey("c").isNull());
    // Counts "a" and "b" only: neither the registered "c" nor the argument for "a" belongs to the
    // stored domain.
    EXPECT_EQ(d.persistentDomain().size(), 2u);

    // Removing a stored value uncovers the registered one.
    d.removeObject("b");
    EXPECT_EQ(d.stringForKey("b"), "registered");
}

TEST(UserDefaults, CommandLineArgumentsBecomeTypedValues)
{
    auto& d = UserDefaults::standard();
    // A pair is a name with one leading dash and the word after it. The value may itself begin
    // with a dash, as in -negative -5, while -dangling at the end finds no value and is dropped.
    d.setArguments({"orvane", "http://example.org/",  // a lone address is not a pair
                    "-yes", "YES", "-no", "NO", "-count", "42", "-negative", "-5", "-name", "hello world",
                    "-xml", "<integer>7</integer>", "--long-option", "ignored", "-flag", "<true/>",
                    "-nested", "<dict><key>k</key><string>v</string></dict>", "-dangling"});
    EXPECT_TRUE(d.boolForKey("yes"));
    EXPECT_FALSE(d.boolForKey("no"));
    // A missing key also reads as false, so the presence of the key is checked separately.
    EXPECT_TRUE(d.hasKey("no"));
    EXPECT_EQ(d.integerForKey("count"), 42);
    EXPECT_EQ(d.integerForKey("negative"), -5);
    EXPECT_EQ(d.stringForKey("name"), "hello world");
    EXPECT_EQ(d.integerForKey("xml"), 7);
    // The value was written as XML, so it takes the type of its element: an integer 7 and not the
    // text.
    EXPECT_TRUE(d.objectForKey("xml").isInteger());
    EXPECT_TRUE(d.objectForKey("flag").isBool());
    EXPECT_EQ(d.dictionaryForKey("nested").at("k").asString(), "v");
    // Taking one dash off "--long-option" would leave "-long-option", so both spellings are
    // checked to be absent.
    EXPECT_FALSE(d.hasKey("-long-option"));
    EXPECT_FALSE(d.hasKey("long-option"));
    EXPECT_FALSE(d.hasKey("dangling"));
    EXPECT_FALSE(d.hasKey("http://example.org/"));

    // Arguments are never written to the file.
    ASSERT_TRUE(d.synchronize());
    EXPECT_TRUE(d.persistentObjectForKey("count").isNull());
    EXPECT_TRUE(d.persistentDomain().empty());
}

TEST(UserDefaults, TypedGettersReadStringsAndNumbers)
{
    auto& d = UserDefaults::standard();
    d.setObject("int", 12);
    d.setObject("real", 2.5);
    d.setObject("text", "3.75");
    d.setObject("yes", "YES");
    d.setObject("one", "1");
    d.setObject("list", Value::array({1, 2}));
    EXPECT_EQ(d.integerForKey("int"), 12);
    EXPECT_DOUBLE_EQ(d.doubleForKey("real"), 2.5);
    EXPECT_EQ(d.integerForKey("real"), 2);
    // Text is parsed as a number by these getters, whereas the accessors of Value itself answer 0
    // for a string.
    EXPECT_DOUBLE_EQ(d.doubleForKey("text"), 3.75);
    EXPECT_TRUE(d.boolForKey("yes"));
    EXPECT_TRUE(d.boolForKey("one"));
    EXPECT_TRUE(d.boolForKey("int"));
    EXPECT_EQ(d.stringForKey("int"), ""); // numbers are not turned into text
    // The optional form can tell "no text here" from a stored empty text, which the plain getter
    // above cannot.
    EXPECT_FALSE(d.optionalStringForKey("int"));
    EXPECT_EQ(d.optionalStringForKey("text"), "3.75");
    EXPECT_EQ(d.arrayForKey("list").size(), 2u);
    EXPECT_TRUE(d.arrayForKey("int").empty());
}

TEST(UserDefaults, ChangesArePostedAndSavedAcrossRestarts)
{
    int changes = 0;
    NotificationObserver observer(UserDefaults::kDidChangeNotification, &UserDefaults::standard(),
                                  [&](const Notification&) { ++changes; });
    UserDefaults::standard().setString("homePage", "http://127.0.0.1/");
    UserDefaults::standard().setObject("history", Value::array({"a", Date{1e9}}));
    // One notice for each set, posted at once: the loop has not turned yet.
    EXPECT_EQ(changes, 2);

    // Saved on its own shortly after a change.
    EXPECT_TRUE(RunLoop::runUntil([] { return FileUtil::fileExists(defaultsPath()); }, 5));
    auto onDisk = PropertyList::readFile(defaultsPath());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->get("homePage").asString(), "http://127.0.0.1/");
    // Ends the observation before the store it is bound to is dropped below.
    observer.reset();

    UserDefaults::standard().setBool("late", true); // not yet saved by the timer
    // Nothing has turned the loop since the last change, so "late" can reach the file only if
    // dropping the store saves it.
    UserDefaults::resetStandard();
    auto& again = UserDefaults::standard();
    EXPECT_EQ(again.stringForKey("homePage"), "http://127.0.0.1/");
    EXPECT_EQ(again.objectForKey("history"), Value::array({"a", Date{1e9}}));
    EXPECT_TRUE(again.boolForKey("late"));
}

// A change is saved by the timer on a thread of its own: the window's thread
// never waits for the disk; an explicit save still writes at once and last.
TEST(UserDefaults, TimedSavesWriteOffTheWindowsThreadAndAnExplicitSaveComesLast)
{
    UserDefaults::standard().setString("first", "1");
    const DiskActivity::Counts before = DiskActivity::counts();
    UserDefaults::standard().setString("timed", "yes");
    // Waits for the value and not merely for the file, which may not exist yet or may hold an
    // earlier save.
    EXPECT_TRUE(RunLoop::runUntil([] {
        auto onDisk = PropertyList::readFile(defaultsPath());
        return onDisk && onDisk->get("timed").asString() == "yes";
    }, 5));
    const DiskActivity::Counts after = DiskActivity::counts();
    EXPECT_EQ(after.mainThreadWrites, before.mainThreadWrites);
    EXPECT_EQ(after.mainThreadSyncs, before.mainThreadSyncs);
    // Only asks for more syncs than before, since the number of timed saves is not fixed; the main
    // thread's counts must not move at all.
    EXPECT_GT(after.otherThreadSyncs, before.otherThreadSyncs);

    // Changes made while a timed save may be writing: the explicit save holds them all.
    for (int i = 0; i < 20; ++i) {
        // Twenty changes about 0.03 seconds apart spread over some 0.6 seconds, which gives timed
        // saves the chance to fall between them. The last value is 19.
        UserDefaults::standard().setInteger("counter", i);
        RunLoop::runFor(0.03);
    }
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    auto onDisk = PropertyList::readFile(defaultsPath());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->get("counter").asInteger(), 19);
    RunLoop::runFor(0.7); // no late timed save overwrites it with older values
    onDisk = PropertyList::readFile(defaultsPath());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->get("counter").asInteger(), 19);
}

TEST(UserDefaults, UnreadableFileIsKeptAsRecoveryCopy)
{
    // The contents fail in different ways. The third one is well formed, but its root is an array,
    // which cannot hold settings by key, so it is set aside like the rest. The binary garbage
    // needs its length of 11 spelled out, 8 letters and 3 bytes, because the zero byte would
    // otherwise end the string early.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
        {"binary garbage", std::string("bplist00\xff\x00\x01", 11)},
        {"not a dictionary", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"nested too deeply", test::nestedBinaryPropertyList(100000, true)},
        {"expanding without end", test::doublingBinaryPropertyList(60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies left by the previous round would spoil the count of exactly one below.
        for (const auto& old : corruptCopies())
            FileUtil::removeFile(old);
        test::writeFile(defaultsPath(), c.bytes);
        // The store dropped here must have nothing unsaved, or its closing save would replace the
        // bytes just written. The round before saw to that with synchronize and a reset of its
        // own.
        UserDefaults::resetStandard();
        auto& d = UserDefaults::standard();
        EXPECT_TRUE(d.persistentDomain().empty());
        auto copies = corruptCopies();
        ASSERT_EQ(copies.size(), 1u);
        // The copy holds the original byte for byte, so nothing is lost even though the store
        // starts empty.
        EXPECT_EQ(test::readFile(copies[0]), c.bytes);
        // The uuid suffix, e.g. ".corrupt-0b4c…-…".
        std::string suffix = copies[0].substr(copies[0].find(".corrupt-") + 9);
        // The 9 skipped above is the length of ".corrupt-"; a uuid in text form has 32 digits and
        // 4 dashes, 36 in all.
        EXPECT_EQ(suffix.size(), 36u) << suffix;

        // New settings start a fresh file; the copy stays.
        d.setString("k", "v");
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(PropertyList::readFile(defaultsPath())->get("k").asString(), "v");
        EXPECT_EQ(test::readFile(copies[0]), c.bytes);
        // Reads the fresh, valid file once more: a good file must not produce a second copy.
        UserDefaults::resetStandard();
        EXPECT_EQ(corruptCopies().size(), 1u);
        FileUtil::removeFile(defaultsPath());
    }
}

TEST(UserDefaults, UnwritableFolderFailsWithoutLosingTheValues)
{
    // A plain file stands where a folder would be needed, so creating the path fails even for a
    // user whom permissions do not stop.
    std::string blocker = test::writeFile(test::homeDir() + "/blocker", "a file, not a folder");
    UserDefaults d(blocker + "/sub/settings.plist");
    d.setString("k", "v");
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(d.stringForKey("k"), "v");
}

TEST(UserDefaults, AStoreThatGoesWithUnsavedChangesSavesThemFirst)
{
    std::string path = test::homeDir() + "/other.plist";
    {
        // The store goes at the end of the block before the loop has turned, so the save must come
        // from its destruction.
        UserDefaults d(path);
        d.setString("k", "v");
    }
    // Its save timer must not fire on the destroyed store.
    RunLoop::runFor(0.7);
    auto onDisk = PropertyList::readFile(path);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->get("k").asString(), "v");
}

TEST(UserDefaults, TextWithCharactersXMLCannotHoldReadsBackAfterARestart)
{
    const auto characters = test::charactersXMLCannotHold();
    // The letter on either side shows that only the character in the middle is replaced and its
    // neighbours survive.
    for (std::size_t i = 0; i < characters.size(); ++i)
        UserDefaults::standard().setString("k" + std::to_string(i), "v" + characters[i] + "v");
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    // The old store could answer from memory; a new one has to read what was really written.
    UserDefaults::resetStandard();
    auto& again = UserDefaults::standard();
    for (std::size_t i = 0; i < characters.size(); ++i)
        EXPECT_EQ(again.stringForKey("k" + std::to_string(i)), "v" + test::kReplacementCharacter + "v") << i;
}

TEST(UserDefaults, SavingRemovesTemporaryFilesOfInterruptedSaves)
{
    // Both names begin like a temporary file of this store, but the second goes on after the
    // suffix and so belongs to someone else: the clean-up must match the whole name and not just
    // its beginning.
    const std::string stale = defaultsPath() + ".tmp-q1W2e3";
    const std::string other = defaultsPath() + ".tmp-q1W2e3.keep";
    // Nothing has been saved yet, so the folder may not exist.
    FileUtil::createDirectories(FileUtil::dirname(defaultsPath()));
    ASSERT_TRUE(FileUtil::writeFileAtomically(stale, "old"));
    ASSERT_TRUE(FileUtil::writeFileAtomically(other, "not ours"));
    UserDefaults::standard().setString("k", "v");
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EXPECT_FALSE(FileUtil::fileExists(stale));
    EXPECT_TRUE(FileUtil::fileExists(other));
}
