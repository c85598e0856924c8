// The saved-page viewer: an archive shown without the network, and the isolation
// of what it shows.
#include "web/WebViewTestSupport.h"

#include "platform/PropertyList.h"
#include "support/LoopbackServer.h"
#include "support/RealPointer.h"
#include "support/WebTestUtil.h"
#include "web/capture/QVWebArchive.h"
#include "web/readinglist/ui/QVSavedPageView.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
using namespace QVWebArchiveKeys;

namespace {

// Builds one resource the way a web archive stores it: address, raw bytes and MIME type. The
// address matters as much as the data, since references in the page are matched to saved resources
// by it.
Value resource(const std::string& url, const std::string& mime, const std::string& data)
{
    return Value::dictionary({{kURL, url}, {kData, Data(data.begin(), data.end())}, {kMIMEType, mime}});
}

// Wraps a main resource and its optional parts into a binary property list, the form in which the
// viewer receives an archive.
Data archive(Value main, Array subresources = {}, Array frames = {})
{
    Dictionary a{{kMainResource, std::move(main)}};
    // Empty lists are left out, so such an archive lacks the key altogether instead of holding an
    // empty array.
    if (!subresources.empty())
        a[kSubresources] = std::move(subresources);
    if (!frames.empty())
        a[kSubframeArchives] = std::move(frames);
    auto binary = PropertyList::toBinary(Value(std::move(a)));
    return Data(binary->begin(), binary->end());
}

// Prepares a viewer from archive bytes and, if that succeeds, shows it in a window. Afterwards
// either viewer or error is what a test looks at. The callbacks hold the address of this object,
// so it has to stay where it was made.
struct Prepared {
    std::shared_ptr<QVSavedPageView> viewer;
    std::optional<Error> error;
    bool done = false;
    GtkWindow* window = nullptr;
    std::vector<std::string> opened;

    explicit Prepared(const Data& bytes)
    {
        QVSavedPageView::prepareWebArchive(bytes, [this](std::shared_ptr<QVSavedPageView> v, std::optional<Error> e) {
            viewer = v;
            error = e;
            done = true;
        });
        // The answer comes through a callback, so the main loop has to run here until it has
        // arrived, for at most 20 seconds.
        EXPECT_TRUE(RunLoop::runUntil([&] { return done; }, 20));
        // A refused archive leaves viewer null and makes no window, which the destructor allows
        // for.
        if (viewer) {
            // Live addresses are recorded instead of opened, so a test can check which links leave
            // the saved page and in what order.
            viewer->setOpenLiveURL([this](const std::string& url) { opened.push_back(url); });
            window = GTK_WINDOW(gtk_window_new());
            gtk_window_set_default_size(window, 800, 600);
            // The view has to be in a presented window, since real pointer clicks need a widget on
            // screen.
            gtk_window_set_child(window, viewer->widget());
            gtk_window_present(window);
        }
    }
    ~Prepared()
    {
        if (window)
            gtk_window_destroy(window);
    }
    // Clicks an element of the page with the real pointer.
    bool click(const std::string& id)
    {
        // The script answers the centre of the element as "x,y". With left 10, width 30, top 20
        // and height 10 that is "25,25", split at the comma below. The rectangle is relative to
        // the visible part of the page, so the element must be scrolled into view.
        auto at = js("(() => { const r = document.getElementById('" + id + "').getBoundingClientRect(); "
                     "return Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2); })()");
        if (!at)
            return false;
        double x = std::stod(at->substr(0, at->find(','))), y = std::stod(at->substr(at->find(',') + 1));
        return RealPointer::click(GTK_WIDGET(viewer->webView()), x, y, 1);
    }
    // Runs a script in a world of the test's own (page scripts are off).
    std::optional<std::string> js(const std::string& script)
    {
        std::optional<std::string> result;
        bool finished = false;
        // WebKit takes a plain function pointer, so the lambda cannot capture; the two addresses
        // travel in this heap object, which the callback deletes.
        struct Ctx {
            std::optional<std::string>* result;
            bool* finished;
        };
        // A named script world sees the same document as the page but has its own globals. The
        // length of -1 says that the script ends at its null character.
        webkit_web_view_evaluate_javascript(viewer->webView(), script.c_str(), -1, "OrvaneTestProbe", nullptr, nullptr,
                                            [](GObject* source, GAsyncResult* r, gpointer data) {
                                                auto* ctx = static_cast<Ctx*>(data);
                                                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), r, nullptr);
                                                // A script that throws gives no value, so the result
                                                // stays empty, while a boolean comes back as text
                                                // such as "false".
                                                if (value) {
                                                    char* s = jsc_value_to_string(value);
                                                    *ctx->result = s ? s : "";
                                                    g_free(s);
                                                    g_object_unref(value);
                                                }
                                                *ctx->finished = true;
                                                delete ctx;
                                            },
                                            new Ctx{&result, &finished});
        // Makes the asynchronous call look synchronous: the loop runs until the callback has set
        // the flag or 10 seconds have passed.
        RunLoop::runUntil([&] { return finished; }, 10);
        return result;
    }
};

} // namespace

TEST(QVSavedPageView, ShowsTheSavedPageWithItsResourcesAndNothingFromTheNetwork)
{
    useProcessWebsiteData();
    LoopbackServer server;
    // The server would really answer these two, so a count of zero requests means that nothing was
    // asked for, not that nothing was there.
    server.handle("/live.png", HttpResponse{200, {}, "x", "image/png"});
    server.handle("/live.css", HttpResponse{200, {}, "p { color: red }", "text/css"});
    std::string base = server.url("/");
    // The page mixes saved and unsaved references: style.css and frame.html are in the archive,
    // while live.css, live.png and the file image are not, which makes the three missing ones
    // expected below.
    std::string page = "<!DOCTYPE html><html><head><title>Saved harbour</title><link rel=stylesheet href=style.css>"
                       "<link rel=stylesheet href=" + server.url("/live.css") + "></head>"
                       "<body><h1 id=top>Harbour lights</h1><img id=live src=" + server.url("/live.png") + ">"
                       "<img src='file:///etc/hostname'><script>document.title='script ran'</script>"
                       "<iframe id=f src=frame.html></iframe><a id=out href=" + server.url("/elsewhere") + ">out</a>"
                       "<a id=saved href=frame.html>frame</a><a id=jump href=#top>top</a></body></html>";
    Prepared p(archive(resource(base + "page.html", "text/html", page),
                       {resource(base + "style.css", "text/css", "h1 { color: rgb(1, 2, 3) }")},
                       {Value::dictionary({{kMainResource, resource(base + "frame.html", "text/html", "<p>Inner frame text</p>")}})}));
    ASSERT_TRUE(p.viewer) << (p.error ? p.error->message : "");
    EXPECT_EQ(p.viewer->originalURL(), base + "page.html");
    EXPECT_EQ(p.viewer->documentURL().rfind("x-orvane-saved://", 0), 0u);
    // The inline script would change the title to "script ran", so the title shows whether it was
    // run.
    EXPECT_EQ(p.js("document.title"), "Saved harbour") << "page scripts stay off";
    EXPECT_EQ(p.js("getComputedStyle(document.querySelector('h1')).color"), "rgb(1, 2, 3)");
    // The frame loads on its own schedule, so it is polled; the leading conditions avoid reading a
    // document or body that is not there yet.
    ASSERT_TRUE(RunLoop::runUntil([&] { return p.js("document.getElementById('f').contentDocument && "
                                                    "document.getElementById('f').contentDocument.body && "
                                                    "document.getElementById('f').contentDocument.body.innerText") == "Inner frame text"; }, 10));
    // The references that were not saved are reported, and nothing reached the server.
    EXPECT_EQ(p.viewer->missingResourceURLs().size(), 3u);
    // The condition never holds, so this simply runs the loop for half a second and gives a stray
    // request time to arrive.
    RunLoop::runUntil([] { return false; }, 0.5);
    EXPECT_EQ(server.requests().size(), 0u);

    // A link out of the page opens its web address live; a saved document's link opens
    // the address it was saved from; an in-page jump stays.
    // An idle window may paint no further frame: the wait only lets a pending one land.
    (void)waitForPaintedFrames(GTK_WIDGET(p.window), 3, 0.2);
    ASSERT_TRUE(p.click("out"));
    // Each click is awaited before the next one, which makes the order of the recorded addresses
    // certain.
    ASSERT_TRUE(RunLoop::runUntil([&] { return p.opened.size() >= 1; }, 5));
    ASSERT_TRUE(p.click("saved"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return p.opened.size() >= 2; }, 5));
    ASSERT_TRUE(p.click("jump"));
    // An in-page jump reports nothing to wait for, so a short pause has to show that no third
    // address is opened.
    RunLoop::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(p.opened, (std::vector<std::string>{server.url("/elsewhere"), base + "frame.html"}));
    // Only the fragment was added: the view is still on the saved document.
    EXPECT_EQ(std::string(webkit_web_view_get_uri(p.viewer->webView())), p.viewer->documentURL() + "#top");
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST(QVSavedPageView, ASavedPageCannotReachAnotherSavedPage)
{
    useProcessWebsiteData();
    // Stays alive through the whole test, so its resources exist while the second page asks for
    // them.
    Prepared first(archive(resource("http://a.test/", "text/html", "<title>First</title><p>secret</p>"),
                           {resource("http://a.test/s.css", "text/css", "p { color: rgb(9, 9, 9) }")}));
    ASSERT_TRUE(first.viewer) << (first.error ? first.error->message : "");
    std::string foreign = first.viewer->handler().resources().rbegin()->first; // the first page's style sheet
    // The second page names the exact internal addresses of the first, so a refusal cannot be put
    // down to a wrong address.
    std::string page = "<title>Second</title><link rel=stylesheet href='" + foreign + "'><iframe id=f src='" + first.viewer->documentURL() +
                       "'></iframe><p>x</p>";
    Prepared second(archive(resource("http://b.test/", "text/html", page)));
    ASSERT_TRUE(second.viewer);
    EXPECT_EQ(second.js("document.title"), "Second");
    RunLoop::runUntil([] { return false; }, 0.5);
    // Black is the default text colour; rgb(9, 9, 9) would mean that the first page's style sheet
    // had been applied.
    EXPECT_EQ(second.js("getComputedStyle(document.querySelector('p')).color"), "rgb(0, 0, 0)");
    // Expecting "false" demands more than a missing text: a frame without a readable document
    // would give "null", so the frame must have a body that lacks the word.
    EXPECT_EQ(second.js("String(document.getElementById('f').contentDocument && document.getElementById('f').contentDocument.body && "
                        "document.getElementById('f').contentDocument.body.innerText.includes('secret'))"),
              "false");
}

TEST(QVSavedPageView, RefusesArchivesItCannotShow)
{
    useProcessWebsiteData();
    // Each row has one reason to be refused: no bytes at all, a well-formed archive of an
    // unsupported type, and an HTML page whose main address is not a web address.
    struct Case {
        const char* name;
        Data bytes;
        std::string message;
    } cases[] = {
        {"empty", Data(), "The saved archive is empty."},
        {"plain text", archive(resource("http://a.test/", "text/plain", "x")), "This saved document format is not supported by the archive viewer."},
        {"a file address", archive(resource("file:///etc/passwd", "text/html", "x")), "The saved archive is invalid or exceeds the viewer's limits."},
    };
    for (const auto& c : cases) {
        Prepared p(c.bytes);
        EXPECT_FALSE(p.viewer) << c.name;
        // Stops the test before the error is read, as an empty optional has no domain or message
        // to compare.
        ASSERT_TRUE(p.error) << c.name;
        EXPECT_EQ(p.error->domain, "OrvaneSavedPage") << c.name;
        EXPECT_EQ(p.error->message, c.message) << c.name;
    }
}
