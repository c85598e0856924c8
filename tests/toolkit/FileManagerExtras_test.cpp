/*
 * Checks helpers for paths, directories, file attributes, backup names and modification times,
 * then small array, date and thread helpers. Each test that touches the disk builds its own tree
 * in a temporary directory, with real links, modes and times, and compares what the helpers report
 * with what it set up. The steps inside such a test depend on their order, because later
 * expectations rest on files made or modes changed earlier.
 */
#include "platform/FileUtil.h"
#include "toolkit/ArrayExtras.h"
#include "toolkit/DateExtras.h"
#include "toolkit/FileManagerExtras.h"
#include "toolkit/ThreadExtras.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace orvane;

TEST(FileManagerUtils, StandardizesPaths)
{
    // Empty and "." components drop out, ".." removes the c before it, and the trailing slash
    // goes, which leaves /a/b/d.
    EXPECT_EQ(FileManagerUtils::standardizePath("/a//b/./c/../d/"), "/a/b/d");
    EXPECT_EQ(FileManagerUtils::standardizePath("/../x"), "/x");
    EXPECT_EQ(FileManagerUtils::standardizePath("~/docs"), test::homeDir() + "/docs");
    // The first ".." cancels a. The second has nothing left to cancel, and since the path is
    // relative it has to stay; under a root, as in "/../x", it is dropped instead.
    EXPECT_EQ(FileManagerUtils::standardizePath("a/../../b"), "../b");
}

TEST(FileManagerUtils, CreatesDirectoriesComponentByComponent)
{
    std::string dir = test::makeTempDir("mk");
    FileAttributes attributes;
    attributes.posixPermissions = 0700;
    // The "b/.." pair cancels out, so b must not be left on disk although the path names it.
    EXPECT_TRUE(FileManagerUtils::createDirectoriesInPath(dir + "/a/./b/../c/d", &attributes));
    EXPECT_TRUE(FileUtil::isDirectory(dir + "/a/c/d"));
    EXPECT_FALSE(FileUtil::fileExists(dir + "/a/b"));
    // 0700 has no group or other bits, so a usual umask such as 022 takes nothing from it and the
    // mode can be compared exactly.
    EXPECT_EQ(FileManagerUtils::attributesOfItemAtPath(dir + "/a/c/d")->posixPermissions, 0700);
    EXPECT_TRUE(FileManagerUtils::createDirectoriesInPath(dir + "/a/c/d")); // all there already
    // An empty path has no component to make and counts as success.
    EXPECT_TRUE(FileManagerUtils::createDirectoriesInPath(""));

    // Through an existing regular file: NO, and nothing is made beyond it.
    test::writeFile(dir + "/plain", "x");
    EXPECT_FALSE(FileManagerUtils::createDirectoriesInPath(dir + "/plain/sub/deeper"));
    EXPECT_FALSE(FileUtil::fileExists(dir + "/plain/sub"));
    // A failed creation keeps what was made before it.
    chmod((dir + "/a").c_str(), 0500);
    // Mode 0500 lets the owner enter a but not add entries to it, so making "new" fails.
    if (geteuid() != 0) { // root ignores permissions
        EXPECT_FALSE(FileManagerUtils::createDirectoriesInPath(dir + "/a/new/x"));
    }
    chmod((dir + "/a").c_str(), 0700);
}

TEST(FileManagerUtils, SizesAndAttributesOfLinksAndTargets)
{
    std::string dir = test::makeTempDir("size");
    std::string file = test::writeFile(dir + "/data.bin", std::string(1234, 'x'));
    ASSERT_EQ(symlink("data.bin", (dir + "/link").c_str()), 0);
    // A chain of two hops, link2 to link to data.bin. The targets are relative and resolve against
    // the directory that holds the links.
    ASSERT_EQ(symlink("link", (dir + "/link2").c_str()), 0);
    EXPECT_EQ(FileManagerUtils::sizeOfFileAtPath(file, false), 1234);
    EXPECT_EQ(FileManagerUtils::sizeOfFileAtPath(dir + "/link2", true), 1234);
    EXPECT_EQ(FileManagerUtils::sizeOfFileAtPath(dir + "/link", false), 8); // the link's own size: "data.bin"
    // -1 stands for a missing file, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(FileManagerUtils::sizeOfFileAtPath(dir + "/missing", true), -1);
    EXPECT_EQ(FileManagerUtils::sizeOfFileAtPath(dir + "/missing", false), -1);
    auto target = FileManagerUtils::attributesOfTargetAtPath(dir + "/link2");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->fileType, FileAttributes::Type::Regular);
    EXPECT_EQ(FileManagerUtils::attributesOfItemAtPath(dir + "/link2")->fileType, FileAttributes::Type::SymbolicLink);
    ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);
    // The link itself exists, but following it reaches nothing, so there are no target attributes
    // to return.
    EXPECT_FALSE(FileManagerUtils::attributesOfTargetAtPath(dir + "/dangling"));
}

TEST(FileManagerUtils, BackupFileNames)
{
    std::string dir = test::makeTempDir("bak");
    // The suffix and a counter starting at 1 go in front of the extension. Once list-old-1.plist
    // exists, the next free number is 2.
    EXPECT_EQ(FileManagerUtils::backupFileNameFromPath(dir + "/list.plist", "-old"), dir + "/list-old-1.plist");
    test::writeFile(dir + "/list-old-1.plist", "x");
    EXPECT_EQ(FileManagerUtils::backupFileNameFromPath(dir + "/list.plist", "-old"), dir + "/list-old-2.plist");
    // Without an extension the suffix and counter simply end the name.
    EXPECT_EQ(FileManagerUtils::backupFileNameFromPath(dir + "/README", "~"), dir + "/README~-1");
}

TEST(FileManagerUtils, LastModifiedSubdirectory)
{
    std::string dir = test::makeTempDir("profiles");
    auto setTime = [](const std::string& path, time_t t) {
        struct utimbuf times{t, t};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    };
    for (const char* name : {"old", "new", "tie", ".hidden"})
        FileUtil::createDirectories(dir + "/" + name);
    // This file and .hidden both get time 9000, later than the 5000 of the expected winners, so
    // the result shows that neither plain files nor hidden directories count.
    test::writeFile(dir + "/newest-file", "x");
    setTime(dir + "/old", 1000);
    setTime(dir + "/new", 5000);
    setTime(dir + "/tie", 5000);
    setTime(dir + "/.hidden", 9000);
    setTime(dir + "/newest-file", 9000);
    auto found = FileManagerUtils::lastModifiedSubdirectoryAtPath(dir + "/");
    ASSERT_TRUE(found);
    // A tie keeps the one met first in the listing.
    std::string firstOfTie;
    // The order of the listing is not fixed here, so the expected winner of the tie is read from a
    // listing rather than written down.
    for (const auto& name : FileUtil::listDirectory(dir))
        if (firstOfTie.empty() && (name == "new" || name == "tie"))
            firstOfTie = name;
    EXPECT_EQ(*found, dir + "/" + firstOfTie);
    // Neither a regular file nor a directory without subdirectories gives a result.
    EXPECT_FALSE(FileManagerUtils::lastModifiedSubdirectoryAtPath(dir + "/newest-file"));
    EXPECT_FALSE(FileManagerUtils::lastModifiedSubdirectoryAtPath(dir + "/old"));
}

TEST(ArrayDateThreadUtils, SmallOperations)
{
    std::vector<std::string> names{"alpha", "Beta"};
    EXPECT_EQ(*ArrayUtils::firstObject(names), "alpha");
    EXPECT_EQ(ArrayUtils::firstObject(std::vector<int>{}), nullptr);
    EXPECT_EQ(*ArrayUtils::safeObjectAtIndex(names, 1), "Beta");
    // Index 2 equals the size, the first one out of range. The typed overloads answer with a null
    // pointer, the Value ones below with a null Value.
    EXPECT_EQ(ArrayUtils::safeObjectAtIndex(names, 2), nullptr);
    EXPECT_TRUE(ArrayUtils::containsStringWithPrefix(names, "Be"));
    EXPECT_FALSE(ArrayUtils::containsStringWithPrefix(names, "be"));
    Array values{Value(42), Value("https://x")};
    EXPECT_EQ(ArrayUtils::firstObject(values), Value(42));
    EXPECT_TRUE(ArrayUtils::safeObjectAtIndex(values, 5).isNull());
    EXPECT_TRUE(ArrayUtils::containsStringWithPrefix(values, "https:"));
    // The number 42 is not turned into text for the prefix test, so "4" matches nothing.
    EXPECT_FALSE(ArrayUtils::containsStringWithPrefix(values, "4"));

    // Fractions of a second are cut off toward zero: 1.5 s gives 1, and -1.5 s gives -1 where
    // rounding down would give -2.
    EXPECT_EQ(DateUtils::dateWithMicrosecondsSince1970(1500000).secondsSince1970, 1.0);
    EXPECT_EQ(DateUtils::dateWithMicrosecondsSince1970(-1500000).secondsSince1970, -1.0);
    EXPECT_EQ(DateUtils::dateWithMicrosecondsSince1970(1700000000999999LL).secondsSince1970, 1700000000.0);

    EXPECT_TRUE(ThreadUtils::inMainThread());
    // Starts as true so that the false expected below can only come from the other thread; join()
    // makes sure its write is finished before the read.
    bool other = true;
    std::thread([&] { other = ThreadUtils::inMainThread(); }).join();
    EXPECT_FALSE(other);
}
