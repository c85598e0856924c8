/*
 * Runs the resource loader against a loopback server and real web views, checking the data, the
 * referrer and the error codes it answers with. A load reports through a completion that runs from
 * the main loop or, when it is cancelled or its network process is ended, directly inside that
 * call. The tests therefore count calls as well as results, since a second answer would be as
 * wrong as none. Several also check that the temporary folder is empty again afterwards.
 */
#include "web/WebViewTestSupport.h"

#include "platform/Paths.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "web/view/ui/QVBrowserResourceLoad.h"
#include "web/view/ui/QVNetworkProcessTrust.h"

#include <gtest/gtest.h>

#include <csignal>
#include <glib.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Collects what one load answers. The completion captures this object's address, so an Outcome
// must stay in place until its load can no longer answer.
struct Outcome {
    int calls = 0;
    std::optional<Data> data;
    std::optional<QVResourceResponse> response;
    std::optional<Error> error;
    QVBrowserResourceLoad::Completion completion()
    {
        return [this](const std::optional<Data>& d, const std::optional<QVResourceResponse>& r, const std::optional<Error>& e) {
            ++calls;
            data = d;
            response = r;
            error = e;
        };
    }
    bool wait(double seconds = 15) { return RunLoop::runUntil([&] { return calls > 0; }, seconds); }
    std::string text() const { return data ? std::string(data->begin(), data->end()) : std::string(); }
};

// A folder that cannot be opened counts as empty. GLib leaves out "." and "..", so a first name of
// null means that there are no files.
bool folderIsEmpty(const std::string& dir)
{
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    if (!d)
        return true;
    bool empty = g_dir_read_name(d) == nullptr;
    g_dir_close(d);
    return empty;
}

struct ResourceLoad : ::testing::Test {
    LoopbackServer server;
    void SetUp() override
    {
        server.handle("/page", HttpResponse{200, {}, "<title>Page</title>"});
        // The length is given because the body holds a zero byte, at which a plain C string would
        // end: 5 + 1 + 4 = 10 bytes.
        server.handle("/data.bin", HttpResponse{200, {}, std::string("bytes\0here", 10), "application/octet-stream"});
        server.handle("/missing", HttpResponse{404, {}, "no"});
        // The answer comes after 3 seconds, which leaves time to cancel the load or end its
        // process while it is still running.
        server.handle("/slow", HttpResponse{200, {}, "late", "text/plain", 3.0});
        g_mkdir_with_parents(Paths::tempDir().c_str(), 0700);
    }
};

} // namespace

TEST_F(ResourceLoad, FetchesThroughTheWebViewWithTheReferrerRules)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page?x=1#frag")));
    std::optional<Data> data;
    std::optional<Error> error;
    bool done = false;
    w.view->fetchResourceAtURL(server.url("/data.bin"), [&](const auto& d, const auto& e) {
        data = d;
        error = e;
        done = true;
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 15));
    ASSERT_TRUE(data) << (error ? error->description() : "");
    EXPECT_EQ(std::string(data->begin(), data->end()), std::string("bytes\0here", 10));
    auto requests = server.requestsFor("/data.bin");
    ASSERT_EQ(requests.size(), 1u);
    // The referrer keeps the query but drops the fragment: /page?x=1#frag is sent as /page?x=1.
    EXPECT_EQ(requests[0].header("Referer"), server.url("/page?x=1"));
    // The hidden view that carries the referrer asks as the page's own view does.
    std::string pageAgent = server.requestsFor("/page")[0].header("User-Agent").value_or("");
    EXPECT_NE(pageAgent.find("Orvane/"), std::string::npos) << pageAgent;
    EXPECT_EQ(requests[0].header("User-Agent"), pageAgent);
    EXPECT_TRUE(folderIsEmpty(Paths::tempDir()));

    // Another origin gets only the page's origin.
    done = false;
    w.view->fetchResourceAtURL(server.localhostURL("/data.bin"), [&](const auto& d, const auto& e) { done = true; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 15));
    requests = server.requestsFor("/data.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Referer"), server.url("/"));
}

TEST_F(ResourceLoad, ErrorsAndTheirCodes)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page")));

    Outcome notFound;
    QVBrowserResourceLoad::loadRequest({server.url("/missing")}, w.view->webView(), notFound.completion());
    ASSERT_TRUE(notFound.wait());
    ASSERT_TRUE(notFound.error);
    EXPECT_EQ(notFound.error->domain, "NSURLErrorDomain");
    EXPECT_EQ(notFound.error->code, -1011);
    // The body of the 404 answer is not handed over as data, so a caller cannot take an error page
    // for the resource.
    EXPECT_FALSE(notFound.data);
    EXPECT_TRUE(folderIsEmpty(Paths::tempDir()));

    // Without a web view, or with a scheme the loader does not take: -1002, never
    // before the call has returned.
    Outcome noView, ftp;
    QVBrowserResourceLoad::loadRequest({server.url("/page")}, nullptr, noView.completion());
    QVBrowserResourceLoad::loadRequest({"ftp://127.0.0.1/x"}, w.view->webView(), ftp.completion());
    // The main loop has not run since the two calls, so an answer here would have come from inside
    // loadRequest, before the caller held the load it returns.
    EXPECT_EQ(noView.calls + ftp.calls, 0);
    ASSERT_TRUE(noView.wait() && ftp.wait());
    EXPECT_EQ(noView.error->code, -1002);
    EXPECT_EQ(ftp.error->code, -1002);

    // Cancelling answers at once with -999, and only once.
    Outcome cancelled;
    auto load = QVBrowserResourceLoad::loadRequest({server.url("/slow")}, w.view->webView(), cancelled.completion());
    RunLoop::runFor(0.2);
    load->cancel();
    EXPECT_EQ(cancelled.calls, 1);
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->code, -999);
    // Together with the 0.2 seconds above this passes the server's 3 second delay, so a late
    // answer would show up as a second call.
    RunLoop::runFor(3.5);
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_TRUE(folderIsEmpty(Paths::tempDir()));
}

TEST_F(ResourceLoad, LocalFilesOnlyForLocalPages)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page")));
    std::string dir = makeTempDir("local");
    std::string image = writeFile(dir + "/picture.png", "\x89PNG not really");
    auto fileURL = [](const std::string& path) {
        // The returned string belongs to the caller, so it is copied and then freed.
        char* u = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        std::string s = u;
        g_free(u);
        return s;
    };

    // A web page cannot read local files through the loader.
    bool done = false;
    std::optional<Error> error;
    w.view->fetchResourceAtURL(fileURL(image), [&](const auto& d, const auto& e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 5));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1102);

    // A local page can; the answer is typed text/html whatever the file holds.
    Outcome ok;
    // The third field is the address of the page that asks. Here it is a file address, which is
    // what lets the local picture through although the view itself shows a web page.
    QVBrowserResourceLoad::loadRequest({fileURL(image), std::nullopt, fileURL(dir + "/page.html")}, w.view->webView(), ok.completion());
    EXPECT_EQ(ok.calls, 0);
    ASSERT_TRUE(ok.wait());
    ASSERT_TRUE(ok.data);
    EXPECT_EQ(ok.text(), "\x89PNG not really");
    ASSERT_TRUE(ok.response);
    EXPECT_EQ(ok.response->mimeType, "text/html");
    // One byte for \x89, then "PNG not really" with 14, makes 15.
    EXPECT_EQ(ok.response->expectedLength, 15);

    Outcome folder;
    QVBrowserResourceLoad::loadRequest({fileURL(dir), std::nullopt, fileURL(dir + "/page.html")}, w.view->webView(), folder.completion());
    ASSERT_TRUE(folder.wait());
    ASSERT_TRUE(folder.error);
    // A folder has its own code, apart from the -1102 for a local file that a web page may not
    // read.
    EXPECT_EQ(folder.error->code, -1103);
}

TEST_F(ResourceLoad, FetchesOutliveTheNetworkProcessWithoutCrashing)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page")));

    // Removing a certificate exception (or Reset) ends the network process: a
    // running fetch is settled first, and closing its tab later does nothing.
    Outcome settled;
    auto load = QVBrowserResourceLoad::loadRequest({server.url("/slow")}, w.view->webView(), settled.completion());
    RunLoop::runFor(0.3);
    // Without a running network process the call below would have nothing to end and the test
    // would prove nothing.
    ASSERT_FALSE(QVNetworkProcessTrust::networkProcesses().empty());
    QVNetworkProcessTrust::shared()->discardSessionTrust();
    // Checked before the main loop runs again: the fetch is settled inside discardSessionTrust(),
    // with -1005 for a lost connection and not the -999 of a cancelled load.
    EXPECT_EQ(settled.calls, 1);
    ASSERT_TRUE(settled.error);
    EXPECT_EQ(settled.error->code, -1005);
    ASSERT_TRUE(RunLoop::runUntil([] { return QVNetworkProcessTrust::networkProcesses().empty(); }, 5));
    RunLoop::runFor(0.5);
    load->cancel();
    EXPECT_EQ(settled.calls, 1);

    // The network process dies on its own: its download is orphaned. Cancelling
    // the fetch (its tab closes, or its time-out) answers, and leaves the
    // download alone.
    ASSERT_TRUE(w.load(server.url("/page"))) << "the next load starts a new network process";
    Outcome orphaned;
    load = QVBrowserResourceLoad::loadRequest({server.url("/slow")}, w.view->webView(), orphaned.completion());
    RunLoop::runFor(0.3);
    auto processes = QVNetworkProcessTrust::networkProcesses();
    ASSERT_FALSE(processes.empty());
    // SIGKILL cannot be caught, so the process has no chance to finish or report its download.
    for (pid_t pid : processes)
        kill(pid, SIGKILL);
    ASSERT_TRUE(RunLoop::runUntil([] { return QVNetworkProcessTrust::networkProcesses().empty(); }, 5));
    load->cancel();
    EXPECT_EQ(orphaned.calls, 1);
    ASSERT_TRUE(orphaned.error);
    // The code -999 shows that the answer came from cancel() and not from the death of the
    // process.
    EXPECT_EQ(orphaned.error->code, -999);
    RunLoop::runFor(1.0);
    EXPECT_EQ(orphaned.calls, 1);

    // The view goes on with a new network process.
    EXPECT_TRUE(w.load(server.url("/page")));
    EXPECT_TRUE(folderIsEmpty(Paths::tempDir()));
}
