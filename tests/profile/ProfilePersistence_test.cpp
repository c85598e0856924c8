/*
 * Checks reading, writing, backing up and removing property list files, and how their problems are
 * recorded and announced. A read falls back to the .bak file, and a write can turn the previous
 * valid file into that backup. Damaged bytes are kept in a .corrupt- copy. Errors are recorded per
 * path and announced through notifications that arrive later on the main loop, so tests call
 * drain() before counting them. The records are shared by the whole process, which is why the
 * fixture resets them around each test.
 */
#include "profile/ProfilePersistence.h"

#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/HostilePropertyList.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace orvane;

namespace {

// Does not parse as a property list, so it stands for a damaged file. Tests also compare these
// bytes afterwards to show that they were kept unchanged.
const std::string kGarbage = "this is not a property list \x01\x02";

// Dereferences the result unchecked, so it may be given only values that can be serialised.
std::string xmlOf(const Value& v) { return *PropertyList::toXML(v); }

std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& n : FileUtil::listDirectory(folder))
        if (n.rfind(prefix, 0) == 0)
            out.push_back(n);
    return out;
}

class ProfilePersistenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to run before the observer is registered, or an earlier test's notices would be
        // counted in this one.
        RunLoop::runFor(0.01); // notices still queued by an earlier test
        ProfilePersistence::resetForTesting();
        observer = NotificationObserver(ProfilePersistenceProblemNotification, nullptr, [this](const Notification& n) {
            notices.push_back(n.userInfo);
            // Latches: a single notice delivered off the main thread leaves the flag false for the
            // rest of the test.
            onMainThread = onMainThread && RunLoop::isMainThread();
        });
        dir = test::profileDir();
        file = dir + "/data.plist";
    }
    void TearDown() override { ProfilePersistence::resetForTesting(); }

    // Notices are delivered later on the main loop.
    std::vector<Value> drain()
    {
        RunLoop::runFor(0.05);
        // Hands over what has arrived and leaves the list empty, so each call reports only the
        // notices since the previous one.
        return std::exchange(notices, {});
    }

    NotificationObserver observer;
    std::vector<Value> notices;
    bool onMainThread = true;
    std::string dir, file;
    Value sample = Value::dictionary({{"name", "one"}, {"items", Value::array({1, 2, 3})}});
};

TEST_F(ProfilePersistenceTest, MissingFileAndBackupIsQuietNothing)
{
    // With neither a file nor a backup there is simply no value. It must not count as an error,
    // since a new profile starts this way.
    EXPECT_FALSE(ProfilePersistence::readPropertyListAtPath(file));
    EXPECT_FALSE(ProfilePersistence::errorAtPath(file));
    EXPECT_FALSE(ProfilePersistence::hasErrors());
    EXPECT_TRUE(drain().empty());
}

TEST_F(ProfilePersistenceTest, GarbageFileFallsBackToBackupAndAnnouncesRecoveryOnce)
{
    test::writeFile(file, kGarbage);
    test::writeFile(file + ".bak", xmlOf(sample));

    auto v = ProfilePersistence::readPropertyListAtPath(file);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, sample);
    EXPECT_EQ(test::readFile(file), kGarbage) << "reading never changes the file";
    auto first = drain();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].get("path").asString(), file);
    EXPECT_TRUE(first[0].get("recovered").asBool());
    // A recovered read still sends a notice, but leaves no error behind because the caller did get
    // usable data.
    EXPECT_FALSE(ProfilePersistence::hasErrors());

    // The damaged file is still in place, so this read goes through the backup again, only without
    // a second notice.
    EXPECT_TRUE(ProfilePersistence::readPropertyListAtPath(file));
    EXPECT_TRUE(drain().empty()) << "a recovery is announced once per process";
}

TEST_F(ProfilePersistenceTest, UnusableFileWithoutValidBackupIsRecordedOnce)
{
    // An empty optional means the file is not created at all, which differs from creating an empty
    // one.
    struct Case {
        const char* name;
        std::optional<std::string> fileBytes, bakBytes;
        long code;
    } cases[] = {
        {"garbage, no backup", kGarbage, std::nullopt, ProfilePersistence::kErrorFileReadCorrupt},
        {"missing, garbage backup", std::nullopt, kGarbage, ProfilePersistence::kErrorFileReadCorrupt},
        {"refused by validator", xmlOf(Value::array({1})), std::nullopt, ProfilePersistence::kErrorFileReadCorrupt},
    };
    // The third case parses correctly but holds an array, so this check alone refuses it, and it
    // ends with the same code as garbage.
    auto dictionaryOnly = [](const Value& v) { return v.isDictionary(); };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own path because errors and notices are tracked per path. Reusing one
        // would silence the later cases.
        std::string path = dir + "/case" + std::to_string(i++) + ".plist";
        if (c.fileBytes)
            test::writeFile(path, *c.fileBytes);
        if (c.bakBytes)
            test::writeFile(path + ".bak", *c.bakBytes);
        // The same failing read is made twice on purpose, so that the single notice below proves
        // the repeat was silent.
        EXPECT_FALSE(ProfilePersistence::readPropertyListAtPath(path, dictionaryOnly));
        EXPECT_FALSE(ProfilePersistence::readPropertyListAtPath(path, dictionaryOnly));
        auto err = ProfilePersistence::errorAtPath(path);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->domain, Error::kCocoaDomain);
        EXPECT_EQ(err->code, c.code);
        auto n = drain();
        ASSERT_EQ(n.size(), 1u) << "two failures in a row announce once";
        EXPECT_EQ(n[0].get("path").asString(), path);
        EXPECT_EQ(n[0].get("error").get("code").asInteger(), c.code);
    }
}

TEST_F(ProfilePersistenceTest, ADamagedFileIsKeptAtOnceAndTheProblemSaysWhereAndWhatIsUsed)
{
    // The backup flag decides whether the read returns a value. The damaged copy is expected
    // either way.
    struct Case {
        const char* name;
        std::string fileBytes;
        bool backup;
    } cases[] = {
        {"garbage with a backup", kGarbage, true},
        {"garbage alone", kGarbage, false},
        {"nested too deeply, with a backup", test::nestedBinaryPropertyList(100000), true},
        {"expanding without end", test::doublingBinaryPropertyList(60), false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "case" + std::to_string(i++) + ".plist";
        const std::string path = dir + "/" + name;
        test::writeFile(path, c.fileBytes);
        if (c.backup)
            test::writeFile(path + ".bak", xmlOf(sample));
        auto v = ProfilePersistence::readPropertyListAtPath(path);
        EXPECT_EQ(v.has_value(), c.backup);
        // Checked before any write takes place, so the copy can only come from the read.
        auto copies = namesStartingWith(dir, name + ".corrupt-");
        ASSERT_EQ(copies.size(), 1u) << "kept when read, not only when next written";
        EXPECT_EQ(test::readFile(dir + "/" + copies[0]), c.fileBytes);
        auto n = drain();
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].get("path").asString(), path);
        EXPECT_TRUE(n[0].get("read").asBool());
        EXPECT_EQ(n[0].get("recovered").asBool(), c.backup);
        EXPECT_EQ(n[0].get("damagedCopy").asString(), dir + "/" + copies[0]);

        // A later run reading the same damaged file makes no second copy.
        ProfilePersistence::resetForTesting();
        // The reset stands for a new process with nothing remembered, so the copy already on disk
        // has to be recognised as holding the same bytes.
        ProfilePersistence::readPropertyListAtPath(path);
        EXPECT_EQ(namesStartingWith(dir, name + ".corrupt-").size(), 1u);
        // Discards the notices of the second read so that the next case counts only its own.
        drain();

        // The next write replaces the file without another copy.
        ASSERT_TRUE(ProfilePersistence::writePropertyList(sample, path, true));
        EXPECT_EQ(namesStartingWith(dir, name + ".corrupt-").size(), 1u);
    }

    // A file that cannot be read at all is left where it is, and the problem says so.
    FileUtil::createDirectories(file);
    // The path is a folder here, so there are no bytes to copy. The notice then lacks the
    // damagedCopy key altogether instead of carrying an empty one.
    EXPECT_FALSE(ProfilePersistence::readPropertyListAtPath(file));
    auto n = drain();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_TRUE(n[0].get("read").asBool());
    EXPECT_FALSE(n[0].has("damagedCopy"));
}

TEST_F(ProfilePersistenceTest, UnreadableFileReportsTheReadErrorAndIsNeverOverwritten)
{
    FileUtil::createDirectories(file); // a folder where the file should be: reading fails
    EXPECT_FALSE(ProfilePersistence::readPropertyListAtPath(file));
    auto err = ProfilePersistence::errorAtPath(file);
    ASSERT_TRUE(err);
    // The POSIX domain separates a file that could not be read from one that was read and found
    // corrupt, which is reported in the Cocoa domain.
    EXPECT_EQ(err->domain, Error::kPOSIXDomain);
    // Even a write that asks for a backup is refused, and the folder has to survive it.
    EXPECT_FALSE(ProfilePersistence::writePropertyList(sample, file, true));
    EXPECT_TRUE(FileUtil::isDirectory(file));
}

TEST_F(ProfilePersistenceTest, WriteKeepsPreviousValidFileAsBackupOnlyWhenAsked)
{
    // Three different values make it possible to tell which write each file came from.
    Value second = Value::dictionary({{"name", "two"}});
    Value third = Value::dictionary({{"name", "three"}});
    ASSERT_TRUE(ProfilePersistence::writePropertyList(sample, file, true));
    EXPECT_FALSE(FileUtil::fileExists(file + ".bak")) << "nothing to back up on the first write";
    const std::string firstBytes = test::readFile(file);
    EXPECT_EQ(*PropertyList::parse(firstBytes), sample);
    EXPECT_NE(firstBytes.find("<?xml"), std::string::npos);

    ASSERT_TRUE(ProfilePersistence::writePropertyList(second, file, true));
    // Compares raw bytes and not parsed values, so a backup that was parsed and written out again
    // with other formatting would fail.
    EXPECT_EQ(test::readFile(file + ".bak"), firstBytes) << "the previous bytes, unchanged";

    ASSERT_TRUE(ProfilePersistence::writePropertyList(third, file, false));
    // At this point .bak holds the first value while the file went from the second to the third,
    // so a write without backup loses the value it replaces.
    EXPECT_EQ(test::readFile(file + ".bak"), firstBytes) << "backup NO leaves the .bak alone";
    EXPECT_EQ(*ProfilePersistence::readPropertyListAtPath(file), third);
    EXPECT_TRUE(namesStartingWith(dir, "data.plist.tmp").empty()) << "no temporary files left behind";
}

TEST_F(ProfilePersistenceTest, WriteOverGarbagePreservesItOnceAndKeepsBackup)
{
    // The backup is valid and the file is not, so a write that blindly rotated the file into .bak
    // would destroy the only usable copy.
    test::writeFile(file + ".bak", xmlOf(sample));
    test::writeFile(file, kGarbage);

    ASSERT_TRUE(ProfilePersistence::writePropertyList(Value::dictionary({{"k", 1}}), file, true));
    auto copies = namesStartingWith(dir, "data.plist.corrupt-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(test::readFile(dir + "/" + copies[0]), kGarbage);
    std::string uuid = copies[0].substr(std::string("data.plist.corrupt-").size());
    // A UUID in text form is 32 hexadecimal digits and four hyphens, 36 characters. Searching for
    // a to f then rules out lower-case digits.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << "upper-case UUID: " << uuid;
    EXPECT_EQ(*PropertyList::readFile(file + ".bak"), sample) << "garbage never becomes the backup";

    ASSERT_TRUE(ProfilePersistence::writePropertyList(Value::dictionary({{"k", 2}}), file, true));
    EXPECT_EQ(namesStartingWith(dir, "data.plist.corrupt-").size(), 1u);
    // The previous write left a valid file, so normal rotation resumes and that value replaces the
    // older backup.
    EXPECT_EQ(*PropertyList::readFile(file + ".bak"), Value::dictionary({{"k", 1}}));
}

TEST_F(ProfilePersistenceTest, SameGarbageIsPreservedOnceWhileItsCopyExists)
{
    test::writeFile(file, kGarbage);
    ASSERT_TRUE(ProfilePersistence::preserveFileAtPath(file));
    // The second call still reports success: the bytes are already kept, so there is nothing more
    // to do.
    ASSERT_TRUE(ProfilePersistence::preserveFileAtPath(file));
    auto copies = namesStartingWith(dir, "data.plist.corrupt-");
    ASSERT_EQ(copies.size(), 1u);

    // Deleting the copy shows that remembering an earlier preservation is not enough; the copy has
    // to exist on disk.
    FileUtil::removeFile(dir + "/" + copies[0]);
    ASSERT_TRUE(ProfilePersistence::preserveFileAtPath(file));
    EXPECT_EQ(namesStartingWith(dir, "data.plist.corrupt-").size(), 1u) << "a lost copy is made again";

    test::writeFile(file, kGarbage + "changed");
    ASSERT_TRUE(ProfilePersistence::preserveFileAtPath(file));
    // One copy holds the original garbage and the other the changed bytes, so a copy counts only
    // for the exact content it was made from.
    EXPECT_EQ(namesStartingWith(dir, "data.plist.corrupt-").size(), 2u);
    // A missing file has nothing to lose, so preserving it succeeds.
    EXPECT_TRUE(ProfilePersistence::preserveFileAtPath(dir + "/absent.plist"));
}

TEST_F(ProfilePersistenceTest, InvalidBackupIsPreservedBeforeItIsReplaced)
{
    test::writeFile(file, xmlOf(sample));
    test::writeFile(file + ".bak", kGarbage);
    // One write moves three things along: the damaged backup goes to its own .corrupt- copy, the
    // current file becomes .bak, and the new value becomes the file.
    ASSERT_TRUE(ProfilePersistence::writePropertyList(Value::dictionary({{"k", 1}}), file, true));
    auto copies = namesStartingWith(dir, "data.plist.bak.corrupt-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(test::readFile(dir + "/" + copies[0]), kGarbage);
    EXPECT_EQ(*PropertyList::readFile(file + ".bak"), sample);
}

TEST_F(ProfilePersistenceTest, ValidatorRefusalWritesNothing)
{
    test::writeFile(file, xmlOf(sample));
    // Accepts anything but an array, so the same check refuses the first write and passes the
    // second.
    auto refuseArrays = [](const Value& v) { return !v.isArray(); };
    EXPECT_FALSE(ProfilePersistence::writePropertyList(Value::array({1}), file, true, refuseArrays));
    EXPECT_EQ(*PropertyList::readFile(file), sample);
    // The refusal comes before the backup step, so a rejected value does not disturb the recovery
    // files either.
    EXPECT_FALSE(FileUtil::fileExists(file + ".bak"));
    ASSERT_TRUE(ProfilePersistence::errorAtPath(file));
    EXPECT_EQ(ProfilePersistence::errorAtPath(file)->code, ProfilePersistence::kErrorValidationFailed);
    EXPECT_EQ(drain().size(), 1u);

    ASSERT_TRUE(ProfilePersistence::writePropertyList(sample, file, true, refuseArrays));
    EXPECT_FALSE(ProfilePersistence::errorAtPath(file)) << "a success clears the record";
    EXPECT_FALSE(ProfilePersistence::hasErrors());
}

TEST_F(ProfilePersistenceTest, BytesThatWouldNotReadBackNeverReplaceTheFile)
{
    // Nested deeper than any reader takes: the writer could write it, nothing could read it.
    Value deep = Value::array({});
    // Wraps an empty array 600 times, giving 601 nested arrays, and the dictionary around them
    // adds one more level.
    for (int i = 0; i < 600; ++i)
        deep = Value::array({deep});
    ASSERT_TRUE(ProfilePersistence::writePropertyList(sample, file, true));
    EXPECT_FALSE(ProfilePersistence::writePropertyList(Value::dictionary({{"deep", deep}}), file, true));
    EXPECT_EQ(*PropertyList::readFile(file), sample) << "the previous file is kept";
    // The first write had nothing to back up and the refused one must stop before rotating, so no
    // backup may exist.
    EXPECT_FALSE(FileUtil::fileExists(file + ".bak"));
    ASSERT_TRUE(ProfilePersistence::errorAtPath(file));
    // The error comes from the property list code itself, unlike a validator refusal, which has
    // its own code.
    EXPECT_EQ(ProfilePersistence::errorAtPath(file)->domain, PropertyList::kErrorDomain);
    auto notes = drain();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].get("path").asString(), file);
    EXPECT_TRUE(notes[0].get("error").isDictionary());
    EXPECT_TRUE(namesStartingWith(dir, "data.plist.tmp-").empty());
}

TEST_F(ProfilePersistenceTest, TemporaryFilesOfInterruptedWritesGoWhenTheFileIsNextWritten)
{
    // These names match what a write leaves behind: the file's name or its backup's name, then
    // .tmp- and six letters or digits.
    const std::vector<std::string> stale = {"data.plist.tmp-AbC123", "data.plist.tmp-000000",
                                            "data.plist.bak.tmp-XyZ789"};
    // Each name misses by one detail: a suffix of five or seven characters, a dot in the suffix,
    // or another file's name. The last suffix, Folder, has the right six letters, so only being a
    // folder spares it.
    const std::vector<std::string> others = {"data.plist.tmp-AbC12",  "data.plist.tmp-AbC1234", "data.plist.tmp-Ab.123",
                                             "other.plist.tmp-AbC123", "xdata.plist.tmp-AbC123", "data.plist.tmp-Folder"};
    for (const auto& name : stale)
        test::writeFile(dir + "/" + name, "a removed entry");
    for (const auto& name : others)
        if (name != "data.plist.tmp-Folder")
            test::writeFile(dir + "/" + name, "not ours");
    FileUtil::createDirectories(dir + "/data.plist.tmp-Folder");

    ASSERT_TRUE(ProfilePersistence::writePropertyList(sample, file, true));
    for (const auto& name : stale)
        EXPECT_FALSE(FileUtil::fileExists(dir + "/" + name)) << name;
    for (const auto& name : others)
        EXPECT_TRUE(FileUtil::fileExists(dir + "/" + name)) << name;
    EXPECT_EQ(*PropertyList::readFile(file), sample);
}

TEST_F(ProfilePersistenceTest, FailuresAnnounceOnceUntilASuccess)
{
    // The parent folder is missing, so the write fails until the test creates it.
    std::string sub = dir + "/missing-folder";
    std::string path = sub + "/x.plist";
    EXPECT_FALSE(ProfilePersistence::writePropertyList(sample, path, true));
    EXPECT_FALSE(ProfilePersistence::writePropertyList(sample, path, true));
    EXPECT_TRUE(ProfilePersistence::hasErrors());
    EXPECT_EQ(drain().size(), 1u);

    FileUtil::createDirectories(sub);
    // A success clears the record and also arms the announcement again, which is why the failure
    // after the folder is removed gives one more notice.
    EXPECT_TRUE(ProfilePersistence::writePropertyList(sample, path, true));
    EXPECT_FALSE(ProfilePersistence::hasErrors());
    FileUtil::removeTree(sub);
    EXPECT_FALSE(ProfilePersistence::writePropertyList(sample, path, true));
    EXPECT_EQ(drain().size(), 1u);

    // Reporting without an error object still records something, so errorAtPath has a value to
    // dereference on the next line.
    ProfilePersistence::reportError(nullptr, file);
    EXPECT_EQ(ProfilePersistence::errorAtPath(file)->code, ProfilePersistence::kErrorUnknown);
    ProfilePersistence::clearErrorAtPath(file);
    EXPECT_FALSE(ProfilePersistence::errorAtPath(file));
    EXPECT_TRUE(onMainThread);
}

TEST_F(ProfilePersistenceTest, RemovalRefusesFoldersAndClearsRecordedErrors)
{
    std::string folder = dir + "/folder.plist";
    FileUtil::createDirectories(folder);
    // A folder is refused with a code of its own, and its contents are left alone.
    EXPECT_FALSE(ProfilePersistence::removeFileAtPath(folder));
    EXPECT_TRUE(FileUtil::isDirectory(folder));
    EXPECT_EQ(ProfilePersistence::errorAtPath(folder)->code, ProfilePersistence::kErrorRemoveIsFolder);

    // Recorded by hand before the removal, so that finding no error afterwards shows the removal
    // cleared it.
    ProfilePersistence::reportError(nullptr, file);
    test::writeFile(file, "x");
    EXPECT_TRUE(ProfilePersistence::removeFileAtPath(file));
    EXPECT_FALSE(FileUtil::fileExists(file));
    EXPECT_FALSE(ProfilePersistence::errorAtPath(file));
    EXPECT_TRUE(ProfilePersistence::removeFileAtPath(file)) << "already gone counts as removed";
}

TEST_F(ProfilePersistenceTest, RemoveRecoveryFilesTakesOnlyThatFilesCopies)
{
    // The first four names are the file and its recovery files. The others look similar but have a
    // different stem or an unknown suffix, and must stay, as must X.plist itself.
    for (const char* name : {"X.plist", "X.plist.bak", "X.plist.corrupt-AAAA", "X.plist.bak.corrupt-BBBB",
                             "Y.plist.corrupt-CCCC", "X.plist.other", "XX.plist.bak"})
        test::writeFile(dir + "/" + name, "bytes");
    EXPECT_TRUE(ProfilePersistence::removeRecoveryFilesAtPath(dir + "/X.plist"));
    auto left = FileUtil::listDirectory(dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"X.plist", "X.plist.other", "XX.plist.bak", "Y.plist.corrupt-CCCC"}));
}

TEST_F(ProfilePersistenceTest, ConcurrentCallersFromManyThreads)
{
    // Each thread has its own two files, so the threads compete only for what ProfilePersistence
    // shares between paths.
    constexpr int kThreads = 8, kRounds = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop goes on changing it while the thread
        // runs. The rest is captured by reference, which holds only because the threads are joined
        // before this function ends.
        threads.emplace_back([&, t] {
            std::string good = dir + "/good" + std::to_string(t) + ".plist";
            std::string bad = dir + "/bad" + std::to_string(t) + ".plist";
            // Written directly and not through ProfilePersistence, so the only problem recorded
            // for this path comes from reading it.
            FileUtil::writeFileAtomically(bad, kGarbage);
            for (int i = 0; i < kRounds; ++i) {
                Value v = Value::dictionary({{"round", i}});
                if (!ProfilePersistence::writePropertyList(v, good, true))
                    ++failures;
                // No other thread writes this path, so the value read back must be the one just
                // written.
                auto back = ProfilePersistence::readPropertyListAtPath(good);
                if (!back || *back != v)
                    ++failures;
                ProfilePersistence::readPropertyListAtPath(bad);
                (void)ProfilePersistence::hasErrors();
            }
        });
    }
    // Joining first means that all notices have been queued before drain() runs the main loop.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    auto n = drain();
    // Eight threads read their bad file 20 times each, 160 failed reads in all, yet only eight
    // notices may arrive.
    EXPECT_EQ(n.size(), size_t(kThreads)) << "one notice per bad file";
    EXPECT_TRUE(onMainThread);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(ProfilePersistence::errorAtPath(dir + "/bad" + std::to_string(t) + ".plist"));
}

} // namespace
