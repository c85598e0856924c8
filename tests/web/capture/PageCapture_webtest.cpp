// Taking content out of a page: the reading list's capture, Save Page in its three
// formats (each reopened), and printing to a PDF file.
#include "web/WebViewTestSupport.h"

#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"
#include "web/capture/QVWebArchive.h"
#include "web/readinglist/ui/QVSavedPageView.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace orvane;
using namespace orvane::test;

namespace {

// The slash in the title matters to the save test, which expects it replaced in the proposed file
// name. The links are relative, so they resolve against whatever port the server got.
const char* kPage = "<!DOCTYPE html><html><head><title>Captured/Page</title><link rel=stylesheet href=style.css></head>"
                    "<body><h1>Harbour lights</h1><p>Tide tables for the weekend.</p><img src=a.png>"
                    "<iframe src=frame.html></iframe></body></html>";

std::string pngBytes()
{
    static const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
                                        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                                        0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
                                        0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The length is given because the image contains zero bytes; a string built from the pointer
    // alone would end at the first one.
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

// The server is declared before the window, so it is destroyed after it and can still answer while
// the view is being taken down.
struct Capture : ::testing::Test {
    LoopbackServer server;
    BrowserWindow w;
    void SetUp() override
    {
        server.handle("/page.html", HttpResponse{200, {}, kPage});
        server.handle("/style.css", HttpResponse{200, {}, "h1 { color: rgb(1, 2, 3) }", "text/css"});
        server.handle("/a.png", HttpResponse{200, {}, pngBytes(), "image/png"});
        server.handle("/frame.html", HttpResponse{200, {}, "<p>Inner frame text</p>"});
    }
    void TearDown() override
    {
        // The hooks are static and outlast a test, while the lambdas set by the tests refer to
        // their local variables. Clearing them here keeps a later test from calling into a
        // finished one.
        FilePanel::setAnswerHook(nullptr);
        AlertController::setAnswerHook(nullptr);
    }
    struct Result {
        // Tells a capture that is still running from one that has answered; until it is true, the
        // two fields below are empty and mean nothing.
        bool done = false;
        std::shared_ptr<const QVPageCapture> capture;
        std::optional<Error> error;
    };
    std::shared_ptr<Result> capture()
    {
        // Shared between the caller and the completion, so an answer that comes after the test has
        // given up still writes to live memory.
        auto result = std::make_shared<Result>();
        w.view->capturePage([result](std::shared_ptr<const QVPageCapture> c, std::optional<Error> e) {
            EXPECT_FALSE(result->done) << "the completion runs once";
            result->done = true;
            result->capture = c;
            result->error = e;
        });
        return result;
    }
};

std::string fileText(const std::string& path)
{
    std::string s;
    FileUtil::readFile(path, s);
    return s;
}

} // namespace

TEST_F(Capture, CapturesTheArchiveAndTextOfALoadedPage)
{
    ASSERT_TRUE(w.load(server.url("/page.html")));
    // load() just answers for the completion; the title is a separate value and is waited for on
    // its own.
    ASSERT_TRUE(w.waitForTitle("Captured/Page"));
    auto result = capture();
    ASSERT_TRUE(RunLoop::runUntil([&] { return result->done; }, 20));
    ASSERT_TRUE(result->capture) << (result->error ? result->error->message : "");
    EXPECT_EQ(result->capture->URL(), server.url("/page.html"));
    EXPECT_EQ(result->capture->title(), "Captured/Page");
    EXPECT_NE(result->capture->text().find("Tide tables for the weekend."), std::string::npos);

    Error error;
    // Preparing the archive as for viewing checks that it can be read back, not merely that some
    // bytes were produced.
    auto prepared = QVSavedArchive::prepare(result->capture->webArchive(), "T", &error);
    ASSERT_TRUE(prepared) << error.message;
    EXPECT_EQ(prepared->originalURL, server.url("/page.html"));
    // mapping leads from a resource's original URL to the key under which served holds its bytes.
    // Asking for all four URLs shows that the style sheet, the image and the frame's document were
    // archived along with the page.
    for (const char* path : {"/page.html", "/style.css", "/a.png", "/frame.html"})
        EXPECT_TRUE(prepared->mapping.count(server.url(path))) << path;
    // Equal sizes show that the image, with its zero bytes, came through uncut.
    EXPECT_EQ(prepared->served.at(prepared->mapping.at(server.url("/a.png"))).data.size(), pngBytes().size());
}

TEST_F(Capture, RefusesPagesThatAreNotReadyAndNoticesAPageThatMovesOn)
{
    // A file page, and a page still loading, are not ready.
    std::string file = writeFile(makeTempDir("cap") + "/local.html", "<title>Local</title>");
    ASSERT_TRUE(w.load("file://" + file));
    auto local = capture();
    EXPECT_FALSE(local->done) << "answered on the main loop, never inside the call";
    ASSERT_TRUE(RunLoop::runUntil([&] { return local->done; }, 5));
    ASSERT_TRUE(local->error);
    EXPECT_EQ(local->error->domain, "OrvanePageCapture");
    // Code 1 is the answer for a page that is not ready, code 2 further down for one that changed
    // during the capture.
    EXPECT_EQ(local->error->code, 1);
    EXPECT_EQ(local->error->message, "Wait for a web page to finish loading before saving it.");

    server.handle("/slow.html", HttpResponse{200, {}, "<title>Slow</title>", "text/html; charset=utf-8", 2.0});
    w.view->loadURI(server.url("/slow.html"), std::nullopt, 0, false);
    // Without this wait the file page might still be the current one. It is refused with code 1 as
    // well, so the check below would pass without testing a page that is loading.
    ASSERT_TRUE(RunLoop::runUntil([&] { return w.view->isLoading(); }, 5));
    auto loading = capture();
    ASSERT_TRUE(RunLoop::runUntil([&] { return loading->done; }, 5));
    // 0 stands for no error, so a capture that went through fails the comparison instead of
    // reading an empty optional.
    EXPECT_EQ(loading->error ? loading->error->code : 0, 1);
    // Lets the slow load end first; otherwise its completion would be taken for that of the next
    // load().
    ASSERT_TRUE(w.recorder.waitForCompleted(w.recorder.completed + 1));

    // A navigation while the capture runs.
    ASSERT_TRUE(w.load(server.url("/page.html")));
    auto moved = capture();
    // Follows capture() without running the main loop in between. As completions come from the
    // main loop, the capture cannot have finished before the navigation is asked for.
    w.view->loadURI(server.url("/frame.html"), std::nullopt, 0, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return moved->done; }, 20));
    ASSERT_TRUE(moved->error);
    EXPECT_EQ(moved->error->code, 2);
    EXPECT_EQ(moved->error->message, "The page changed while it was being saved. Try again.");
}

TEST_F(Capture, CapturesAPageTheMomentItFinishesLoading)
{
    // Captured from inside the finished-load notice, and again as soon as the load
    // is seen to be over: the page has not changed, so every capture succeeds.
    struct CaptureOnFinish : QVBrowserListener {
        Capture* test;
        std::vector<std::shared_ptr<Result>> results;
        void onLoadingCompleted(bool ok) override
        {
            // A failed load adds no result, so the count compared with rounds after the loop would
            // come out short.
            if (ok)
                results.push_back(test->capture());
        }
    } listener;
    listener.test = this;
    w.view->addListener(&listener);
    const int rounds = 12;
    std::vector<std::shared_ptr<Result>> polled;
    for (int i = 0; i < rounds; ++i) {
        // Even rounds load the small frame page and odd ones the page with its style sheet, image
        // and iframe; round 3 asks for /page.html?round=3. The changing query gives each round a
        // URL of its own.
        std::string url = server.url(i % 2 ? "/page.html" : "/frame.html") + "?round=" + std::to_string(i);
        ASSERT_TRUE(w.load(url)) << url;
        polled.push_back(capture());
        // Both captures end before the next page is asked for.
        bool done = RunLoop::runUntil([&] {
            // Both lists still hold the results of earlier rounds, but those are done already, so
            // just the current pair can keep the wait going.
            for (const auto* list : {&listener.results, &polled})
                for (const auto& r : *list)
                    if (!r->done)
                        return false;
            return true;
        }, 20);
        ASSERT_TRUE(done) << url;
    }
    // The listener is a local of this test while the view belongs to the fixture and lives longer.
    // Removing it also keeps the load further down from starting another capture.
    w.view->removeListener(&listener);
    // One result per round: a finished-load notice that was missed or sent twice would show up
    // here.
    ASSERT_EQ(listener.results.size(), std::size_t(rounds));
    for (const auto* list : {&listener.results, &polled})
        for (std::size_t i = 0; i < list->size(); ++i)
            EXPECT_TRUE((*list)[i]->capture) << "round " << i << ": " << ((*list)[i]->error ? (*list)[i]->error->message : "");

    // An iframe moving on while the page is captured leaves the page itself as it was.
    ASSERT_TRUE(w.load(server.url("/page.html")));
    auto framed = capture();
    // The -1 tells WebKit that the script is NUL-terminated. No callback is passed, because the
    // request arriving at the server is taken as the sign that the script ran.
    webkit_web_view_evaluate_javascript(w.view->webView(), "document.querySelector('iframe').src = 'frame.html?moved'", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(RunLoop::runUntil([&] { return framed->done; }, 20));
    EXPECT_TRUE(framed->capture) << (framed->error ? framed->error->message : "");
    // Without this check the capture might have succeeded merely because the iframe stayed where
    // it was.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        for (const auto& r : server.requestsFor("/frame.html"))
            if (r.query == "moved")
                return true;
        return false;
    }, 10)) << "the iframe was asked to move";
}

TEST_F(Capture, SavesThePageInEachFormatAndReopensIt)
{
    ASSERT_TRUE(w.load(server.url("/page.html")));
    ASSERT_TRUE(w.waitForTitle("Captured/Page"));
    std::string dir = makeTempDir("saved");
    std::vector<FilePanelRequest> asked;
    std::size_t choice = 0;
    std::string name;
    FilePanel::setAnswerHook([&](const FilePanelRequest& r) -> std::optional<std::optional<FilePanelAnswer>> {
        asked.push_back(r);
        // The inner optional holds the answer of a confirmed panel; left empty, it stands for a
        // cancelled one. dir, name and choice are read when the panel is asked for, not when the
        // hook is set.
        return std::optional<FilePanelAnswer>(FilePanelAnswer{dir + "/" + name, choice});
    });
    std::vector<std::string> alerts;
    AlertController::setAnswerHook([&](const AlertPanel& p) -> std::optional<int> {
        alerts.push_back(p.title());
        return 1;
    });
    auto save = [&](std::size_t format, const std::string& typed) {
        // Both values must be set before saveDocument(), since the panel hook reads them. format
        // is an index into the panel's choices: 0 is Web Archive, 1 Page Source and 2 Text. The
        // file may appear after the call has returned, so each save is followed by a wait.
        choice = format;
        name = typed;
        w.view->saveDocument(false);
    };

    // Text: a typed name ending in .html gets the text extension instead.
    save(2, "notes.html");
    ASSERT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(dir + "/notes.txt"); }, 10));
    ASSERT_EQ(asked.size(), 1u);
    // The slash of the title cannot stand in a file name and has become a colon. The extension is
    // that of the first format in the list.
    EXPECT_EQ(asked[0].proposedName, "Captured:Page.webarchive");
    EXPECT_EQ(asked[0].choices, (std::vector<std::string>{"Web Archive", "Page Source", "Text"}));
    EXPECT_NE(fileText(dir + "/notes.txt").find("Harbour lights"), std::string::npos);

    // Page source: fetched again from the server, byte for byte; reopened as a file page.
    save(1, "source.html");
    ASSERT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(dir + "/source.html"); }, 10));
    EXPECT_EQ(fileText(dir + "/source.html"), kPage);
    BrowserWindow reopened;
    ASSERT_TRUE(reopened.load("file://" + dir + "/source.html"));
    EXPECT_TRUE(reopened.waitForTitle("Captured/Page"));

    // Web archive: reopened in the saved-page viewer, with the server gone.
    save(0, "page.webarchive");
    ASSERT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(dir + "/page.webarchive"); }, 20));
    std::string bytes = fileText(dir + "/page.webarchive");
    std::shared_ptr<QVSavedPageView> viewer;
    std::optional<Error> error;
    bool done = false;
    // The completion writes to locals of this test, so the test has to wait for done before it
    // looks at viewer or error.
    QVSavedPageView::prepareWebArchive(Data(bytes.begin(), bytes.end()), [&](std::shared_ptr<QVSavedPageView> v, std::optional<Error> e) {
        viewer = v;
        error = e;
        done = true;
    });
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 20));
    ASSERT_TRUE(viewer) << (error ? error->message : "");
    gtk_window_set_child(window, viewer->widget());
    gtk_window_present(window);
    // The viewer reports the address the page was captured from, not the path of the archive file.
    EXPECT_EQ(viewer->originalURL(), server.url("/page.html"));
    // The three saves so far raised no alert. The wait for an alert further down relies on this,
    // as an earlier entry would end it at once.
    EXPECT_TRUE(alerts.empty());
    gtk_window_destroy(window);

    // A failing fetch of the source is presented and writes nothing.
    server.handle("/page.html", HttpResponse{500, {}, "gone"});
    save(1, "failed.html");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !alerts.empty(); }, 10));
    EXPECT_FALSE(FileUtil::fileExists(dir + "/failed.html"));
}

// A chooser that cannot change its name while it shows (the desktop portal's) may
// answer a name that does not fit the format: before the fitting file that is
// there already is replaced, the user is asked.
TEST_F(Capture, AsksBeforeReplacingTheFileOfTheChosenFormatThePanelDidNotName)
{
    ASSERT_TRUE(w.load(server.url("/page.html")));
    ASSERT_TRUE(w.waitForTitle("Captured/Page"));
    std::string dir = makeTempDir("saved");
    writeFile(dir + "/notes.txt", "kept notes");
    FilePanel::setAnswerHook([&](const FilePanelRequest&) -> std::optional<std::optional<FilePanelAnswer>> {
        // Format 2 is Text, so notes.html has to become notes.txt, which is the file written above
        // and a name that the panel did not confirm.
        return std::optional<FilePanelAnswer>(FilePanelAnswer{dir + "/notes.html", 2});
    });
    std::vector<std::string> asked;
    // 0 cancels the alert and 1 replaces the file. The hook holds a reference, so changing this
    // value later is enough to steer the second save.
    int answer = 0;
    AlertController::setAnswerHook([&](const AlertPanel& p) -> std::optional<int> {
        asked.push_back(p.identifier() + ": " + p.title());
        return answer;
    });

    // Cancel: nothing is written.
    w.view->saveDocument(false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return asked.size() == 1; }, 10)) << "replaced without asking";
    EXPECT_EQ(asked[0], "ReplaceExistingFile: A file named “notes.txt” already exists. Do you want to replace it?");
    EXPECT_EQ(fileText(dir + "/notes.txt"), "kept notes");
    // The name that came from the panel must not be used as a way out either.
    EXPECT_FALSE(FileUtil::fileExists(dir + "/notes.html"));

    // Replace: the page's text is written under the name asked about.
    answer = 1;
    w.view->saveDocument(false);
    // notes.txt has been there all along, so waiting for it to exist would end at once; the new
    // content is the sign that it was replaced.
    ASSERT_TRUE(RunLoop::runUntil([&] { return fileText(dir + "/notes.txt").find("Harbour lights") != std::string::npos; }, 10));
    // One question per save: the second is asked although the first was already answered.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(FileUtil::fileExists(dir + "/notes.html"));
}

// Save panels open in the folder last used for their kind of file (kept for the
// next run), else in the user's documents folder, else in the home folder.
TEST_F(Capture, SavePanelsOpenInTheFolderLastUsedForTheirKind)
{
    ASSERT_TRUE(w.load(server.url("/page.html")));
    ASSERT_TRUE(w.waitForTitle("Captured/Page"));
    std::vector<FilePanelRequest> asked;
    std::optional<FilePanelAnswer> answer;
    FilePanel::setAnswerHook([&](const FilePanelRequest& r) -> std::optional<std::optional<FilePanelAnswer>> {
        asked.push_back(r);
        // An empty answer turns into a filled outer optional with an empty inner one, which the
        // panel takes as cancelled.
        return answer;
    });
    auto savePanelFolder = [&] {
        // Counting the requests tells a new panel from an earlier one, whose folder would
        // otherwise be returned again. If answer is set, the call also saves the page, and the
        // folder returned is the one offered before that save.
        std::size_t before = asked.size();
        w.view->saveDocument(false);
        RunLoop::runUntil([&] { return asked.size() > before; }, 5);
        return asked.size() > before ? asked.back().folder : std::string("(no panel)");
    };

    // Cancelled panels: the home folder, then the documents folder once the desktop names one.
    EXPECT_EQ(savePanelFolder(), homeDir());
    std::string documents = makeTempDir("Papers");
    // This is the desktop's user-dirs file. The very next panel is expected to follow it, so the
    // documents folder may not be remembered from the first lookup.
    writeFile(Paths::userConfigDir() + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + documents + "\"\n");
    EXPECT_EQ(savePanelFolder(), documents);

    // A page saved elsewhere: the next page panel opens there, a panel for another kind does not.
    std::string elsewhere = makeTempDir("elsewhere");
    answer = FilePanelAnswer{elsewhere + "/page.html", 1};
    // Still the documents folder: this panel opened before its own answer could be remembered.
    EXPECT_EQ(savePanelFolder(), documents);
    ASSERT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(elsewhere + "/page.html"); }, 10));
    // From here on the panels are cancelled again. The checks below also show that cancelling
    // leaves the remembered folder alone.
    answer.reset();
    EXPECT_EQ(savePanelFolder(), elsewhere);
    FilePanelRequest exportRequest;
    exportRequest.kind = FilePanelRequest::Kind::Save;
    // The identifier separates the kinds of file: the folder remembered for saved pages must not
    // turn up under another one.
    exportRequest.identifier = "ExportBookmarks";
    FilePanel::run(nullptr, exportRequest, {});
    // Read without running the main loop, so the hook must have been called by the time run()
    // returns.
    EXPECT_EQ(asked.back().folder, documents);

    // The next run remembers it; once the folder is gone, the documents folder again.
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    // Dropping the shared instance after writing it out stands in for a restart, as the next use
    // has to read the stored values again. In the other order the remembered folder might not have
    // been stored yet.
    UserDefaults::resetStandard();
    EXPECT_EQ(savePanelFolder(), elsewhere);
    ASSERT_TRUE(FileUtil::removeTree(elsewhere));
    EXPECT_EQ(savePanelFolder(), documents);
}

TEST_F(Capture, PrintsThePageToAPDFFile)
{
    ASSERT_TRUE(w.load(server.url("/page.html")));
    ASSERT_TRUE(w.waitForTitle("Captured/Page"));
    std::string pdf = makeTempDir("print") + "/page.pdf";
    auto op = w.view->makePrintOperation();
    ASSERT_TRUE(op);
    // Works on a copy, so the file printer and output path set below do not leak into the settings
    // shared by other views.
    GtkPrintSettings* settings = gtk_print_settings_copy(QVBrowserView::sharedPrintSettings());
    // GTK lists its file printer under this name and translates it, so the test depends on running
    // with English messages.
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    std::string uri = "file://" + pdf;
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    webkit_print_operation_set_print_settings(op.get(), settings);
    // Gives up the reference obtained from the copy; the operation holds its own.
    g_object_unref(settings);
    bool finished = false;
    // The plus sign turns the lambda, which captures nothing, into the plain function pointer that
    // G_CALLBACK can cast. finished is therefore passed as the data pointer and must live until
    // the signal has come.
    g_signal_connect(op.get(), "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) { *static_cast<bool*>(data) = true; }), &finished);
    webkit_print_operation_print(op.get());
    // WebKit emits the finished signal after a failed print as well, so the file has to be there
    // too.
    ASSERT_TRUE(RunLoop::runUntil([&] { return finished && FileUtil::fileExists(pdf); }, 30));
    // A PDF ends with this marker; once it is found, the file is no longer half written when
    // pdftotext opens it.
    ASSERT_TRUE(RunLoop::runUntil([&] { return fileText(pdf).find("%%EOF") != std::string::npos; }, 10));

    // The lone hyphen sends the text to standard output, where the pipe picks it up. The quotes
    // keep a path with spaces in one piece.
    std::string command = "pdftotext '" + pdf + "' -";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string text;
    char buffer[4096];
    // fread() does not terminate the buffer, so exactly n bytes are appended; a count of zero ends
    // the loop.
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    // popen() succeeds as soon as the shell starts, so a pdftotext that is not installed or that
    // fails shows up in this exit status. The output has been read to its end by then, so the tool
    // is not cut off while writing.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(text.find("Harbour lights"), std::string::npos) << text;
    EXPECT_NE(text.find("Tide tables for the weekend."), std::string::npos) << text;
}
