// Downloads through a real browser view: where the file goes and when the user
// is asked, cancelling, and resuming a broken or paused transfer with a range
// request (or from the start when the server has no ranges).

#include "web/WebViewTestSupport.h"

#include "platform/FileUtil.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "support/LoopbackServer.h"
#include "support/RangeFileServer.h"
#include "toolkit/ui/AlertController.h"
#include "support/TestEnvironment.h"
#include "web/downloads/ProgressDlgController.h"
#include "web/downloads/QVDownloadRules.h"
#include "web/view/ui/QVNetworkProcessTrust.h"
#include "web/view/ui/QVWebDownload.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;
using namespace orvane::test;

namespace {

// Gives each test an empty download folder, known preferences and a scripted save panel. The
// download list is shared by the whole program, so it is reset at both ends and its saved file is
// removed; entry 0 is then the test's own first download. Declare it before the window, so that it
// outlives the view that feeds the list.
struct DownloadFixture {
    std::string folder = makeTempDir("downloads");
    std::vector<std::pair<std::string, std::string>> asked; // folder, name

    explicit DownloadFixture(bool useDownloadFolder = true)
    {
        // The list in memory and its copies on disk both have to go, recovery files included, or
        // entries of an earlier test could return and shift the indexes.
        ProgressDlgController::resetForTesting();
        ProfilePersistence::removeFileAtPath(ProgressDlgController::downloadsPlistPath());
        ProfilePersistence::removeRecoveryFilesAtPath(ProgressDlgController::downloadsPlistPath());
        PreferenceManager& prefs = PreferenceManager::sharedInstance();
        prefs.setDownloadDirectoryPath(folder);
        prefs.setPref(kParunPrefDownloadToDefaultLocation, useDownloadFolder);
        // With manual removal, finished entries stay in the list, where the tests still read their
        // state.
        prefs.setPref(kParunPrefDownloadCleanupPolicy, std::int32_t(kRemoveDownloadsManually));
        prefs.setPref(kParunPrefAutoOpenDownloads, false);
        // Reads answer when the panel is asked for, not when it is installed, so a test can change
        // it between downloads. An empty answer stands for a cancelled panel.
        QVWebDownload::setSavePanel([this](const std::string& f, const std::string& n) -> std::optional<std::string> {
            asked.emplace_back(f, n);
            return answer;
        });
    }
    ~DownloadFixture()
    {
        // The panel function holds a pointer to this fixture, so it must be dropped before the
        // fixture goes.
        QVWebDownload::setSavePanel({});
        ProgressDlgController::resetForTesting();
    }
    std::optional<std::string> answer;

    ProgressDlgController& list() { return ProgressDlgController::sharedDownloadController(); }
    ProgressViewController* entry(size_t i = 0) { return list().progressViewControllerAtIndex(i); }
    bool waitForEntry(size_t count = 1) { return RunLoop::runUntil([&] { return list().count() >= count; }, 20); }
    // A paused entry still counts as active, so this does not return on a pause. It also says
    // nothing about success: a cancelled download ends the wait too, and callers check the outcome
    // themselves.
    bool waitForEnd(size_t i = 0)
    {
        return RunLoop::runUntil([&] { return entry(i) && !entry(i)->isActive(); }, 30);
    }
    bool waitForPause(size_t i = 0)
    {
        return RunLoop::runUntil([&] { return entry(i) && entry(i)->isPaused(); }, 30);
    }
    // Names in the folder, hidden ones included.
    std::vector<std::string> names() const
    {
        // Directory order is not fixed, so the names are sorted to allow comparison with a literal
        // list.
        auto n = FileUtil::listDirectory(folder);
        std::sort(n.begin(), n.end());
        return n;
    }
    void start(BrowserWindow& w, const std::string& url) { w.view->loadURI(url, std::nullopt, 0, false); }
};

} // namespace

TEST(QVWebDownload, AttachmentIsSavedUnderAFreeNameWithoutAsking)
{
    DownloadFixture f(true);
    // Occupies the suggested name, so the download has to move to "data 2.bin" and leave this file
    // as it is.
    writeFile(f.folder + "/data.bin", "older file");
    RangeFileServer server({.size = 300 * 1024});
    BrowserWindow w;
    f.start(w, server.url());
    ASSERT_TRUE(f.waitForEntry());
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_TRUE(f.asked.empty());
    ProgressViewController* e = f.entry();
    EXPECT_TRUE(e->hasSucceeded());
    EXPECT_EQ(f.folder + "/data 2.bin", e->destinationPath());
    EXPECT_EQ("older file", readFile(f.folder + "/data.bin"));
    EXPECT_EQ(server.contents(), readFile(f.folder + "/data 2.bin"));
    // A space sorts before a dot, so "data 2.bin" comes first.
    EXPECT_EQ(std::vector<std::string>({"data 2.bin", "data.bin"}), f.names()); // no partial file left
    // The finished file itself carries the address it came from, independent of the list entry.
    EXPECT_EQ(server.url(), QVDownloadRules::readWhereFrom(f.folder + "/data 2.bin").value_or(""));
    EXPECT_EQ(300 * 1024, e->currentProgress());
    EXPECT_EQ(300 * 1024, e->downloadSize());
}

TEST(QVWebDownload, AsksWhereToSaveWhenThePreferenceSaysSo)
{
    DownloadFixture f(false);
    std::string other = makeTempDir("chosen");
    writeFile(other + "/mine.bin", "will be replaced");
    f.answer = other + "/mine.bin";
    // The file name is padded with spaces in the header; the panel is expected to offer it
    // trimmed, as "report.pdf".
    RangeFileServer server({.size = 4096, .disposition = "attachment; filename=\" report.pdf \""});
    BrowserWindow w;
    f.start(w, server.url());
    ASSERT_TRUE(f.waitForEntry());
    ASSERT_TRUE(f.waitForEnd());
    ASSERT_EQ(1u, f.asked.size());
    EXPECT_EQ(f.folder, f.asked[0].first);
    EXPECT_EQ("report.pdf", f.asked[0].second);
    // A file the user picked in the panel is replaced, unlike the automatic case, where a free
    // name is found.
    EXPECT_EQ(server.contents(), readFile(other + "/mine.bin"));
    // The default folder stays empty, so no partial file passed through it and remained.
    EXPECT_TRUE(f.names().empty());

    // Cancelling the question drops the download without a trace.
    f.answer.reset();
    f.asked.clear();
    f.start(w, server.url("/file?again"));
    // Wait for the question first: the live count may still be zero before the download begins,
    // and the second wait would then pass too early.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !f.asked.empty(); }, 20));
    ASSERT_TRUE(RunLoop::runUntil([&] { return QVWebDownload::liveCount() == 0; }, 10));
    // The one entry is the first download's; the cancelled one added none.
    EXPECT_EQ(1u, f.list().count());
    EXPECT_TRUE(f.names().empty());
}

TEST(QVWebDownload, CancelRemovesWhatArrived)
{
    DownloadFixture f;
    // The delay between chunks keeps the 8 MiB transfer running long enough to be cancelled
    // partway.
    RangeFileServer server({.size = 8 << 20, .chunkDelayMicroseconds = 20000});
    BrowserWindow w;
    f.start(w, server.url());
    ASSERT_TRUE(f.waitForEntry());
    // Some bytes must have arrived, or there would be nothing for the cancel to remove.
    ASSERT_TRUE(RunLoop::runUntil([&] { return f.entry()->currentProgress() > 256 * 1024; }, 20));
    f.entry()->cancel();
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_TRUE(f.entry()->isCanceled());
    EXPECT_FALSE(f.entry()->hasSucceeded());
    // The file may disappear a little after the entry ends, so the folder is polled instead of
    // checked once.
    EXPECT_TRUE(RunLoop::runUntil([&] { return f.names().empty(); }, 10)) << testing::PrintToString(f.names());
}

TEST(QVWebDownload, BrokenTransferResumesWithARangeRequestToTheSameBytes)
{
    DownloadFixture f;
    const std::int64_t size = 3 << 20;
    // The first answer breaks off after 1,048,576 of 3,145,728 bytes.
    RangeFileServer server({.size = size, .cutFirstAnswerAfter = 1 << 20});
    BrowserWindow w;
    f.start(w, server.url());
    ASSERT_TRUE(f.waitForEntry());
    // The server closed early: what arrived is kept and the entry waits to resume.
    ASSERT_TRUE(f.waitForPause());
    ProgressViewController* e = f.entry();
    // Paused is a state within active: the entry is unfinished and can be resumed.
    EXPECT_TRUE(e->isActive());
    EXPECT_TRUE(e->shouldAllowAction("resume:"));
    EXPECT_EQ(1 << 20, e->currentProgress());
    e->resume();
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_TRUE(e->hasSucceeded());
    auto requests = server.requests();
    ASSERT_EQ(2u, requests.size());
    // Bytes 0 to 1048575 are on disk, so the request starts at 1048576, which equals the number of
    // bytes kept. Starting one off would repeat or lose a byte at the join.
    EXPECT_EQ("bytes=1048576-", requests[1].range);
    EXPECT_EQ(206, requests[1].status);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(server.contents() == readFile(e->destinationPath()));
    EXPECT_EQ(std::vector<std::string>({"data.bin"}), f.names());
    EXPECT_EQ(size, e->currentProgress());
}

TEST(QVWebDownload, PausedDownloadContinuesWhereItStopped)
{
    DownloadFixture f;
    const std::int64_t size = 6 << 20;
    RangeFileServer server({.size = size, .chunkDelayMicroseconds = 10000});
    BrowserWindow w;
    f.start(w, server.url());
    ASSERT_TRUE(f.waitForEntry());
    ProgressViewController* e = f.entry();
    ASSERT_TRUE(RunLoop::runUntil([&] { return e->currentProgress() > 512 * 1024; }, 20));
    e->pause();
    ASSERT_TRUE(f.waitForPause());
    // The entry can report the pause before the kept part is in place, so wait for the file before
    // measuring it.
    ASSERT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(QVDownloadRules::keptPartPath(e->destinationPath())); }, 10));
    std::int64_t kept = QVDownloadRules::fileSize(QVDownloadRules::keptPartPath(e->destinationPath()));
    EXPECT_GT(kept, 0);
    e->resume();
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_TRUE(e->hasSucceeded());
    auto requests = server.requests();
    // One request before the pause and one after it. The starting offset is not checked, since
    // where the pause lands depends on timing.
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(206, requests[1].status);
    EXPECT_TRUE(server.contents() == readFile(e->destinationPath()));
    EXPECT_EQ(std::vector<std::string>({"data.bin"}), f.names());
}

TEST(QVWebDownload, ServerWithoutRangesStartsOver)
{
    DownloadFixture f;
    const std::int64_t size = 2 << 20;
    // The break comes after 716,800 bytes, and this server ignores range requests.
    RangeFileServer server({.size = size, .ranges = false, .cutFirstAnswerAfter = 700 * 1024});
    BrowserWindow w;
    f.start(w, server.url());
    ASSERT_TRUE(f.waitForEntry());
    ASSERT_TRUE(f.waitForPause());
    f.entry()->resume();
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_TRUE(f.entry()->hasSucceeded());
    auto requests = server.requests();
    ASSERT_EQ(2u, requests.size());
    // A 200 answer carries the whole file again, so the kept part has to be thrown away. Appending
    // to it would give 716,800 + 2,097,152 = 2,813,952 bytes instead of 2,097,152.
    EXPECT_EQ(200, requests[1].status);
    EXPECT_TRUE(server.contents() == readFile(f.entry()->destinationPath()));
    EXPECT_EQ(std::vector<std::string>({"data.bin"}), f.names());
}

TEST(QVWebDownload, FileChangedOnTheServerStartsOver)
{
    DownloadFixture f;
    // The server changes its ETag after the break, so the part on disk and the rest on offer no
    // longer belong together.
    RangeFileServer server({.size = 2 << 20, .cutFirstAnswerAfter = 500 * 1024, .etagAfterCut = "\"v2\""});
    BrowserWindow w;
    f.start(w, server.url());
    ASSERT_TRUE(f.waitForEntry());
    ASSERT_TRUE(f.waitForPause());
    f.entry()->resume();
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_TRUE(f.entry()->hasSucceeded());
    auto requests = server.requests();
    // Three requests: the one that broke off, a range request from 500 * 1024 = 512000, and a
    // plain one for the whole file once the second answer turned out not to match.
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("bytes=512000-", requests[1].range); // its part belongs to another file
    // An empty range means that the last request asked for the file from its start.
    EXPECT_EQ("", requests[2].range);
    EXPECT_EQ(200, requests[2].status);
    EXPECT_TRUE(server.contents() == readFile(f.entry()->destinationPath()));
}

// Used for the failure message below, where "none" is clearer than an empty string.
static std::string pidList(const std::vector<pid_t>& pids)
{
    std::string out;
    for (pid_t p : pids)
        out += (out.empty() ? "" : " ") + std::to_string(p);
    return out.empty() ? "none" : out;
}

TEST(QVWebDownload, EndingTheNetworkProcessPausesRunningDownloadsFirst)
{
    DownloadFixture f;
    const std::int64_t size = 6 << 20;
    RangeFileServer server({.size = size, .chunkDelayMicroseconds = 15000});
    BrowserWindow w;
    f.start(w, server.url());
    ASSERT_TRUE(f.waitForEntry());
    ProgressViewController* e = f.entry();
    ASSERT_TRUE(RunLoop::runUntil([&] { return e->currentProgress() > 256 * 1024; }, 20));
    // Forgetting certificate exceptions ends WebKit's network process.
    const std::vector<pid_t> running = QVNetworkProcessTrust::networkProcesses();
    // Without a running process the later wait for its end would pass at once and prove nothing.
    ASSERT_FALSE(running.empty());
    // The test never calls pause itself; the pause awaited next has to come from this call.
    QVNetworkProcessTrust::shared()->discardSessionTrust();
    ASSERT_TRUE(f.waitForPause());
    EXPECT_TRUE(e->isActive());
    // The processes that ran the download end (WebKit may start a new one at
    // once for its web processes: that one is not waited for).
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return std::none_of(running.begin(), running.end(), QVNetworkProcessTrust::isNetworkProcessRunning);
    }, 10)) << "still running: " << pidList(running) << "; now: " << pidList(QVNetworkProcessTrust::networkProcesses());
    // The process ended only after WebKit had answered the pause's cancel: an
    // answer lost with the process crashes WebKit later.
    EXPECT_EQ(0u, QVNetworkProcessTrust::unansweredCancelCount());
    // The part survived the end of the process, which is what the resume below continues from.
    EXPECT_GT(QVDownloadRules::fileSize(QVDownloadRules::keptPartPath(e->destinationPath())), 0);
    e->resume();
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_TRUE(e->hasSucceeded());
    EXPECT_TRUE(server.contents() == readFile(e->destinationPath()));
    EXPECT_EQ(std::vector<std::string>({"data.bin"}), f.names());
}

TEST(QVWebDownload, ProtectedFilesAuthenticateThroughTheViewAndSaveLinkAsks)
{
    DownloadFixture f(true);
    LoopbackServer server;
    // The length is 3 + 1 + 6 = 10, leaving out the terminating NUL. g_base64_encode returns
    // memory that the caller owns, and GCharPtr holds it.
    GCharPtr expected(g_base64_encode(reinterpret_cast<const guchar*>("ann:secret"), 10));
    std::string want = std::string("Basic ") + expected.c_str();
    server.handle("/private/*", [want](const HttpRequest& r) {
        // A request without the header does not compare equal either, so it gets the 401 that
        // starts the authentication.
        if (r.header("Authorization") == want)
            return HttpResponse{200, {{"Content-Disposition", "attachment; filename=\"minutes.txt\""}}, "the minutes", "text/plain"};
        return HttpResponse{401, {{"WWW-Authenticate", "Basic realm=\"Staff\""}}, "denied"};
    });
    int prompts = 0;
    // The hook refers to the local counter, so it is cleared below as soon as the first download
    // has ended.
    AlertController::setTestHook([&](AlertPanel& p) {
        ++prompts;
        p.setUserNameText("ann");
        p.setPasswordText("secret");
        p.pressButton(1);
    });
    BrowserWindow w;
    f.start(w, server.url("/private/minutes"));
    ASSERT_TRUE(f.waitForEntry());
    ASSERT_TRUE(f.waitForEnd());
    AlertController::setTestHook(nullptr);
    // One prompt is enough: the download does not ask again for what the view already obtained.
    EXPECT_EQ(1, prompts);
    EXPECT_TRUE(f.entry()->hasSucceeded());
    EXPECT_EQ("the minutes", readFile(f.folder + "/minutes.txt"));
    EXPECT_TRUE(f.asked.empty());

    // Save Link always asks, whatever the preference says.
    std::string chosen = makeTempDir("chosen") + "/kept.txt";
    f.answer = chosen;
    // No hook is set any more, and the server still demands the header for this path, so the file
    // arrives only if the credentials given earlier are used again.
    QVWebDownload::saveURL(w.view->webView(), server.url("/private/again"));
    ASSERT_TRUE(f.waitForEntry(2));
    ASSERT_TRUE(f.waitForEnd(1));
    // The first download never asked, so this single question belongs to the saved link.
    ASSERT_EQ(1u, f.asked.size());
    EXPECT_EQ("the minutes", readFile(chosen));
}

TEST(QVWebDownload, SaveLinkSendsThePageAsReferrerAndAsks)
{
    DownloadFixture f(true);
    LoopbackServer server;
    server.handle("/page", HttpResponse{200, {}, "<title>Page</title>"});
    // WebKit may ask for an icon when the page loads, so the request gets a defined answer.
    server.handle("/favicon.ico", HttpResponse{404, {}, ""});
    server.handle("/notes", HttpResponse{200, {{"Content-Disposition", "attachment; filename=\"notes.txt\""}}, "some notes", "text/plain"});
    BrowserWindow w;
    // The fragment is there to show that it gets stripped from the referrer later.
    ASSERT_TRUE(w.load(server.url("/page#section")));
    std::string chosen = makeTempDir("chosen") + "/notes.txt";
    f.answer = chosen;
    // Goes through the view, which knows the current page; the preference set above would save
    // without asking, yet the panel must still appear.
    w.view->saveURL(server.url("/notes"));
    ASSERT_TRUE(f.waitForEntry());
    ASSERT_TRUE(f.waitForEnd());
    ASSERT_EQ(1u, f.asked.size());
    EXPECT_EQ("notes.txt", f.asked[0].second);
    EXPECT_EQ("some notes", readFile(chosen));
    auto requests = server.requestsFor("/notes");
    ASSERT_EQ(1u, requests.size());
    // Page and link share an origin, so the referrer keeps the full path. A missing header would
    // read as "" and fail here.
    EXPECT_EQ(server.url("/page"), requests[0].header("Referer").value_or("")) << "no fragment in the referrer";
}
