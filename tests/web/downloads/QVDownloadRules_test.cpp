// The download road's decisions: names, the ask rule, what is stored of the
// source, joining resumed parts, which files open on their own, error texts.

#include "platform/FileUtil.h"
#include "support/TestEnvironment.h"
#include "web/downloads/QVDownloadRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;
namespace R = QVDownloadRules;

TEST(QVDownloadRules, CleansFileNames)
{
    struct Case {
        std::string caller, webkit, expected;
    } cases[] = {
        {"a:b.txt", "x", "a-b.txt"},
        {"", "  report.pdf \n", "report.pdf"},
        {".profile", "x", "profile"},
        {"...", "x", "download"},
        {"", "", "download"},
        {"dir/sub/name.zip", "x", "name.zip"},
        {"../../etc/passwd", "x", "passwd"},
        {"\u00a0spaced\u2028", "x", "spaced"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, R::cleanFileName(c.caller, c.webkit)) << c.caller << " / " << c.webkit;
}

TEST(QVDownloadRules, PicksAFreeNameAndCountsKeptPartsAsTaken)
{
    std::string dir = makeTempDir("names");
    EXPECT_EQ("report.pdf", R::uniqueFileName(dir, "report.pdf"));
    writeFile(dir + "/report.pdf", "x");
    EXPECT_EQ("report 2.pdf", R::uniqueFileName(dir, "report.pdf"));
    writeFile(dir + "/report 2.pdf", "x");
    EXPECT_EQ("report 3.pdf", R::uniqueFileName(dir, "report.pdf"));
    writeFile(dir + "/data", "x");
    EXPECT_EQ("data 2", R::uniqueFileName(dir, "data"));
    // A paused download keeps its name while only its hidden part exists.
    writeFile(R::keptPartPath(dir + "/movie.mkv"), "half");
    EXPECT_EQ("movie 2.mkv", R::uniqueFileName(dir, "movie.mkv"));
    ::mkdir((dir + "/folder").c_str(), 0755);
    EXPECT_EQ("folder 2", R::uniqueFileName(dir, "folder"));
}

TEST(QVDownloadRules, AsksWhenTheCallerOrThePreferenceWantsIt)
{
    EXPECT_TRUE(R::shouldAskForDestination(true, true, true));
    EXPECT_TRUE(R::shouldAskForDestination(false, true, false));
    EXPECT_FALSE(R::shouldAskForDestination(false, true, true));
    EXPECT_FALSE(R::shouldAskForDestination(false, false, false)); // unreadable: no question
}

TEST(QVDownloadRules, ReplacesOnlyFilesNeverFolders)
{
    std::string dir = makeTempDir("replace");
    writeFile(dir + "/f", "x");
    EXPECT_TRUE(R::removeExistingFile(dir + "/f"));
    EXPECT_FALSE(FileUtil::fileExists(dir + "/f"));
    ::mkdir((dir + "/tree").c_str(), 0755);
    writeFile(dir + "/tree/keep", "precious");
    EXPECT_FALSE(R::removeExistingFile(dir + "/tree"));
    EXPECT_EQ("precious", readFile(dir + "/tree/keep"));
    EXPECT_TRUE(R::removeExistingFile(dir + "/missing"));
}

TEST(QVDownloadRules, StoresSourcesWithoutUserInformation)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"https://user:secret@example.com/a@b?x=@#f", "https://example.com/a@b?x=@#f"},
        {"ftp://me@host/file", "ftp://host/file"},
        {"http://example.com/path@x", "http://example.com/path@x"},
        {"http://a:b@c@host:81", "http://host:81"},
        {"data:text/plain,a@b", "data:text/plain,a@b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, R::sourceURLWithoutUserInfo(c.in)) << c.in;

    std::string file = writeFile(makeTempDir("xattr") + "/f", "x");
    ASSERT_TRUE(R::writeWhereFrom(file, "https://user:secret@example.com/f.zip"));
    EXPECT_EQ("https://example.com/f.zip", R::readWhereFrom(file).value_or(""));
}

TEST(QVDownloadRules, AnswersToRangeRequests)
{
    std::int64_t total = 0;
    EXPECT_EQ(R::RangeAnswer::Append, R::decideRangeAnswer(206, "bytes 100-999/1000", 100, &total));
    EXPECT_EQ(1000, total);
    EXPECT_EQ(R::RangeAnswer::Append, R::decideRangeAnswer(206, "bytes 100-999/*", 100, &total));
    EXPECT_EQ(-1, total);
    EXPECT_EQ(R::RangeAnswer::Restart, R::decideRangeAnswer(206, "bytes 0-999/1000", 100));
    EXPECT_EQ(R::RangeAnswer::Restart, R::decideRangeAnswer(206, "garbage", 100));
    EXPECT_EQ(R::RangeAnswer::Replace, R::decideRangeAnswer(200, "", 100));
    EXPECT_EQ(R::RangeAnswer::Restart, R::decideRangeAnswer(416, "bytes */50", 100));
    EXPECT_EQ(R::RangeAnswer::Fail, R::decideRangeAnswer(403, "", 100));

    EXPECT_EQ("\"abc\"", R::ifRangeValue("\"abc\"", "Tue, 01 Dec 2026 10:00:00 GMT"));
    EXPECT_EQ("Tue, 01 Dec 2026 10:00:00 GMT", R::ifRangeValue("W/\"abc\"", "Tue, 01 Dec 2026 10:00:00 GMT"));
    EXPECT_EQ("", R::ifRangeValue("", ""));

    EXPECT_TRUE(R::sameRepresentation("\"v1\"", "", "\"v1\"", ""));
    EXPECT_FALSE(R::sameRepresentation("\"v1\"", "", "\"v2\"", ""));
    EXPECT_FALSE(R::sameRepresentation("\"v1\"", "", "", "")); // nothing to compare: not joined
    EXPECT_TRUE(R::sameRepresentation("", "Mon", "", "Mon"));
    EXPECT_FALSE(R::sameRepresentation("", "Mon", "", "Tue"));
}

TEST(QVDownloadRules, AppendsPartsAndKeepsWhatWasThereOnFailure)
{
    std::string dir = makeTempDir("join");
    writeFile(dir + "/a", "first-");
    writeFile(dir + "/b", "second");
    ASSERT_TRUE(R::appendFile(dir + "/b", dir + "/a"));
    EXPECT_EQ("first-second", readFile(dir + "/a"));
    Error error;
    EXPECT_FALSE(R::appendFile(dir + "/missing", dir + "/a", &error));
    EXPECT_EQ("first-second", readFile(dir + "/a"));
    EXPECT_EQ(12, R::fileSize(dir + "/a"));
    EXPECT_EQ(-1, R::fileSize(dir + "/missing"));
}

TEST(QVDownloadRules, NeverOpensProgramsOnTheirOwn)
{
    std::string dir = makeTempDir("open");
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    std::string image = writeFile(dir + "/picture.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
    EXPECT_TRUE(R::mayOpenAutomatically(image));
    std::string pdf = writeFile(dir + "/paper.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    EXPECT_TRUE(R::mayOpenAutomatically(pdf));

    std::string executable = writeFile(dir + "/tool.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
    ::chmod(executable.c_str(), 0755);
    EXPECT_FALSE(R::mayOpenAutomatically(executable)) << "execute bit";
    EXPECT_FALSE(R::mayOpenAutomatically(writeFile(dir + "/launcher.desktop", "[Desktop Entry]\nExec=rm -rf ~\n")));
    EXPECT_FALSE(R::mayOpenAutomatically(writeFile(dir + "/run.sh", "echo hi\n")));
    EXPECT_FALSE(R::mayOpenAutomatically(writeFile(dir + "/innocent.png", "#!/bin/sh\necho hi\n"))) << "script by content";
    EXPECT_FALSE(R::mayOpenAutomatically(writeFile(dir + "/prog", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0'))));
    EXPECT_FALSE(R::mayOpenAutomatically(dir + "/missing.png"));
}

TEST(QVDownloadRules, ClampsRateAndTimeLeft)
{
    EXPECT_EQ(0, R::transferRate(0, 0));
    EXPECT_EQ(0, R::transferRate(1000, 0));
    EXPECT_EQ(500, R::transferRate(1000, 2));
    EXPECT_FALSE(R::secondsLeft(0, 1000, 5)); // no byte yet
    EXPECT_FALSE(R::secondsLeft(100, -1, 5)); // size unknown
    EXPECT_FALSE(R::secondsLeft(100, 1000, 0));
    EXPECT_EQ(45, *R::secondsLeft(100, 1000, 5));
    EXPECT_EQ(0, *R::secondsLeft(1000, 1000, 5));
    EXPECT_EQ(INT32_MAX, *R::secondsLeft(1, INT64_MAX / 2, 1e6));
}

TEST(QVDownloadRules, TellsFailuresApart)
{
    std::string dir = makeTempDir("fail");
    Error original("WebKitDownloadError", 499, "write failed");
    Error gone = R::classifyWriteFailure(dir + "/missing-folder/file.bin", 10, original);
    EXPECT_EQ(Error::kPOSIXDomain, gone.domain);
    EXPECT_NE(std::string::npos, gone.message.find("missing-folder"));
    Error full = R::classifyWriteFailure(dir + "/file.bin", INT64_MAX / 2, original);
    EXPECT_EQ(R::kOutOfSpaceCode, full.code);

    auto text = R::errorSheetText(full, dir + "/file.bin");
    EXPECT_NE(std::string::npos, text.message.find("file.bin"));
    EXPECT_NE(std::string::npos, text.informative.find("space"));
    EXPECT_FALSE(text.logged);
    auto other = R::errorSheetText(gone, dir + "/missing-folder/file.bin");
    EXPECT_NE(std::string::npos, other.informative.find("missing-folder")) << "the cause is told";
    EXPECT_TRUE(other.logged);
    auto denied = R::errorSheetText(Error(Error::kCocoaDomain, R::kNoWritePermissionCode), "/root/x/file.bin");
    EXPECT_NE(std::string::npos, denied.informative.find("x"));
    EXPECT_TRUE(R::isUserCancelled(R::userCancelledError()));
}
