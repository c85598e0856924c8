// The page operations of QVBrowserView that take content out of a page: the
// reading list's capture, Save Page, printing and page setup.
#include "web/view/ui/QVBrowserView.h"

#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "toolkit/FilePanelRules.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"
#include "web/capture/QVSaveFormat.h"
#include "web/capture/QVWebArchive.h"
#include "web/view/ui/QVBrowserResourceLoad.h"

namespace orvane {

namespace {

// Both scripts start with "return" because WebKit runs them as the body of a function. A document
// with no body falls back to its root element. If that element has no innerText (plain XML, for
// example), the result is undefined, and runSourceScript then passes on neither text nor error.
constexpr const char* kTextScript = "return document.body ? document.body.innerText : document.documentElement.innerText";
constexpr const char* kSerializeScript = "return new XMLSerializer().serializeToString(document)";
// The kind of file whose folder Print to File remembers.
constexpr const char* kPrintToFileKind = "PrintToFile";
// WebKit's MHTML of a page whose resources fill the archive's 128 MiB, in base64.
constexpr std::size_t kMaxMHTMLBytes = QVWebArchiveLimits::kMaxArchiveBytes / 3 * 4 + 16 * 1024 * 1024;

// Builds the error a capture answers with. The underlying error, if there is one, is flattened to
// domain, code and message inside the info dictionary; without one, info stays an empty Value.
Error captureError(int code, std::optional<Error> underlying = std::nullopt)
{
    Value info;
    if (underlying)
        info = Value::dictionary({{"NSUnderlyingError", Value::dictionary({{"domain", underlying->domain},
                                                                            {"code", Value(static_cast<long long>(underlying->code))},
                                                                            {"message", underlying->message}})}});
    return Error(QVPageCaptureErrorDomain, code, QVPageCapture::descriptionForCode(code), info);
}

// Reads a stream to its end in chunks, refusing more than `limit` bytes before
// taking memory for them.
struct StreamRead {
    GRef<GInputStream> stream;
    Data bytes;
    // The most bytes that may ever be held; `bytes` never grows past it, which the size test in
    // start relies on.
    std::size_t limit;
    // Called exactly once, with either the bytes or an error, just before the object is deleted.
    std::function<void(std::optional<Data>, std::optional<Error>)> completion;

    // The object must come from `new` and owns itself from here on: each read passes the raw
    // pointer along, and whichever branch ends the reading takes it back into a unique_ptr. The
    // caller must not touch it after the first call.
    static void start(StreamRead* read)
    {
        g_input_stream_read_bytes_async(read->stream.get(), 256 * 1024, G_PRIORITY_DEFAULT, nullptr,
                                        [](GObject* source, GAsyncResult* result, gpointer data) {
                                            auto* read = static_cast<StreamRead*>(data);
                                            GError* failure = nullptr;
                                            GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &failure);
                                            // Null means the read failed. The end of the stream
                                            // comes as an empty chunk instead, and is handled
                                            // below.
                                            if (!chunk) {
                                                // Taking ownership before the call keeps
                                                // `completion` alive while it runs and frees the
                                                // whole object on return.
                                                std::unique_ptr<StreamRead> done(read);
                                                Error e = Error::fromGError(failure);
                                                g_clear_error(&failure);
                                                done->completion(std::nullopt, e);
                                                return;
                                            }
                                            gsize size = 0;
                                            auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
                                            // The test subtracts rather than adds, so it can't
                                            // overflow, and since `bytes` stays within the limit
                                            // the difference can't wrap either. With a limit of 10
                                            // and 8 bytes held, a chunk of 2 is taken and a chunk
                                            // of 3 is refused before any of it is copied.
                                            if (size == 0 || size > read->limit - read->bytes.size()) {
                                                g_bytes_unref(chunk);
                                                std::unique_ptr<StreamRead> done(read);
                                                if (size == 0)
                                                    done->completion(std::move(done->bytes), std::nullopt);
                                                else
                                                    done->completion(std::nullopt, Error(QVWebArchive::kErrorDomain, 1, "The page is too large to archive."));
                                                return;
                                            }
                                            // `p` points into the chunk, so the bytes must be
                                            // copied before the chunk is released.
                                            read->bytes.insert(read->bytes.end(), p, p + size);
                                            g_bytes_unref(chunk);
                                            // Asks for the next chunk with the same object. Its
                                            // callback comes from the main loop, so a long stream
                                            // doesn't deepen the stack.
                                            start(read);
                                        },
                                        read);
    }
};

// The log gets the domain and code, which the alert leaves out. An error without a message is
// shown with a general sentence, so the alert is never blank.
void presentError(GtkWindow* parent, const Error& error)
{
    Log::message("Saving failed (%s, %ld): %s", error.domain.c_str(), error.code, error.message.c_str());
    AlertController::sharedController().alert(parent, error.message.empty() ? "The document could not be saved." : error.message, "");
}

} // namespace

// Works in stages: WebKit saves the page as MHTML, StreamRead collects it, MHTMLReader splits it
// into parts, and QVWebArchive builds and serialises the archive. The completion can arrive after
// this view is gone, so callers must check that for themselves, as capturePage and saveDocument
// do. Without a web view it is called before this method returns.
void QVBrowserView::webArchiveData(ArchiveCompletion completion)
{
    if (!mWebView) {
        completion(std::nullopt, Error(QVWebArchive::kErrorDomain, 1, "There is no page to archive."));
        return;
    }
    struct Ctx {
        std::weak_ptr<bool> alive;
        ArchiveCompletion completion;
    };
    webkit_web_view_save(mWebView.get(), WEBKIT_SAVE_MODE_MHTML, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer data) {
                             // Takes back the context given to the call, so the failure path below
                             // frees it; the success path hands it on to the reader.
                             std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
                             GError* failure = nullptr;
                             GInputStream* stream = webkit_web_view_save_finish(WEBKIT_WEB_VIEW(source), result, &failure);
                             if (!stream) {
                                 // WebKit may return no stream without setting an error; the
                                 // completion still gets one to report.
                                 Error e = failure ? Error::fromGError(failure) : Error(QVWebArchive::kErrorDomain, 1, "WebKit saved nothing.");
                                 g_clear_error(&failure);
                                 ctx->completion(std::nullopt, e);
                                 return;
                             }
                             // The stream reference returned by WebKit is adopted, not added to,
                             // so the reader's deletion closes the account. The completion is left
                             // empty here and set on the next line.
                             auto* read = new StreamRead{adoptGRef(stream), {}, kMaxMHTMLBytes, {}};
                             // A std::function needs a copyable callable, so the unique_ptr is
                             // turned into a shared_ptr before it is captured.
                             read->completion = [ctx = std::shared_ptr<Ctx>(ctx.release())](std::optional<Data> mhtml, std::optional<Error> error) {
                                 if (!mhtml) {
                                     ctx->completion(std::nullopt, error);
                                     return;
                                 }
                                 MHTMLReader::Limits limits;
                                 // The same limit as the stream's, so input that StreamRead
                                 // accepted isn't then turned away by the parser for its size.
                                 limits.maxInputBytes = kMaxMHTMLBytes;
                                 Error failure;
                                 auto parts = MHTMLReader::parse(std::string_view(reinterpret_cast<const char*>(mhtml->data()), mhtml->size()), limits, &failure);
                                 // Frees the raw MHTML, which can be well over 100 MiB, before the
                                 // archive is built, to keep the two from being held together. The
                                 // parts are still read after this, so they must not point into
                                 // it.
                                 mhtml.reset();
                                 std::optional<Value> archive;
                                 std::optional<Data> bytes;
                                 // Each step runs only if the one before gave a result, and all of
                                 // them report into `failure`. The single test of `bytes` below
                                 // therefore covers parsing, building and serialising.
                                 if (parts && (archive = QVWebArchive::archiveFromParts(*parts, &failure)))
                                     bytes = QVWebArchive::serialize(*archive, &failure);
                                 if (!bytes)
                                     ctx->completion(std::nullopt, failure);
                                 else
                                     ctx->completion(std::move(bytes), std::nullopt);
                             };
                             StreamRead::start(read);
                         },
                         new Ctx{mAlive, std::move(completion)});
}

// Takes the archive first and the text second, both asynchronously, and checks after each that the
// page is still the one the capture began with. The two halves can so never come from different
// pages.
void QVBrowserView::capturePage(CaptureCompletion completion)
{
    // An address that can't be parsed gives an empty scheme, which the test below refuses like any
    // other that isn't http or https.
    auto url = QVURL::parse(currentURI());
    std::string scheme = url ? url->lowerScheme() : std::string();
    if (!mWebView || mLoading || mShowingErrorPage || (scheme != "http" && scheme != "https")) {
        // Answered from the main loop, never inside this call.
        auto* later = new CaptureCompletion(std::move(completion));
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
            std::unique_ptr<CaptureCompletion> c(static_cast<CaptureCompletion*>(data));
            (*c)(nullptr, captureError(QVPageCaptureNotReady));
            return G_SOURCE_REMOVE;
        }, later, nullptr);
        return;
    }
    // What the page was when the capture began, shared by both asynchronous steps.
    struct Record {
        std::weak_ptr<bool> alive;
        QVBrowserView* view;
        // Only compared with the current web view, never used, so it may dangle once that view has
        // been replaced.
        WebKitWebView* webView;
        std::string url;
        std::uint64_t load;
        std::uint64_t mainFrameChanges;
        std::string title;
        // The time the capture was asked for, not the time it finished.
        Date date;
        CaptureCompletion completion;
        // `alive` has to be tested first, since `view` may only be followed while it holds. The
        // main-frame count catches a page that left and came back to the same address, which
        // comparing `url` alone would miss.
        bool valid() const
        {
            return alive.lock() && view->mWebView.get() == webView && view->loadGeneration() == load &&
                   view->mMainFrameChanges == mainFrameChanges && !view->mLoading &&
                   !view->mShowingErrorPage && view->currentURI() == url;
        }
    };
    // The values are given in the order of Record's fields; moving a field means moving its value
    // here too.
    auto record = std::make_shared<Record>(Record{mAlive, this, mWebView.get(), currentURI(), loadGeneration(), mMainFrameChanges, pageTitle(), Date::now(),
                                                  std::move(completion)});
    webArchiveData([record](std::optional<Data> archive, std::optional<Error> error) {
        // Tested before the error: a failure caused by the page moving on is reported as a change,
        // with the original error kept underneath.
        if (!record->valid()) {
            record->completion(nullptr, captureError(QVPageCaptureChanged, error));
            return;
        }
        if (error || !archive || archive->empty()) {
            record->completion(nullptr, captureError(QVPageCaptureFailed, error));
            return;
        }
        // Shared so that copying the next callback doesn't copy the archive's bytes.
        auto shared = std::make_shared<Data>(std::move(*archive));
        // `view` may be followed here because valid() has just held. The script runs in a world of
        // its own, apart from the page's scripts.
        record->view->runSourceScript(kTextScript, "OrvaneCapture", [record, shared](std::optional<std::string> text, std::optional<Error> error) {
            // The page may have moved on while the script ran, so the first check is no longer
            // enough.
            if (!record->valid()) {
                record->completion(nullptr, captureError(QVPageCaptureChanged, error));
                return;
            }
            // `error` is empty here when the script ran but returned something other than a
            // string.
            if (!text) {
                record->completion(nullptr, captureError(QVPageCaptureFailed, error));
                return;
            }
            // Moves the bytes out of `shared`, which is left empty; this is the last use of it.
            record->completion(std::make_shared<const QVPageCapture>(record->url, record->title, record->date, std::move(*shared), *text),
                               std::nullopt);
        });
    });
}

// Runs a function body in the main frame, in the named script world. There are three outcomes: a
// text, an error, or neither when the script returned something that isn't a string. Callers must
// allow for the third, and for an answer that comes after the view is gone.
void QVBrowserView::runSourceScript(const char* script, const char* world,
                                    std::function<void(std::optional<std::string>, std::optional<Error>)> completion)
{
    if (!mWebView) {
        completion(std::nullopt, Error(QVPageCaptureErrorDomain, QVPageCaptureFailed, "There is no page."));
        return;
    }
    using Completion = std::function<void(std::optional<std::string>, std::optional<Error>)>;
    webkit_web_view_call_async_javascript_function(
        mWebView.get(), script, -1, nullptr, world, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Completion> completion(static_cast<Completion*>(data));
            GError* failure = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
            if (!value) {
                Error e = failure ? Error::fromGError(failure) : Error();
                g_clear_error(&failure);
                (*completion)(std::nullopt, e);
                return;
            }
            std::optional<std::string> text;
            // Other types are not converted: undefined would otherwise be saved as the word
            // "undefined".
            if (jsc_value_is_string(value)) {
                gchar* s = jsc_value_to_string(value);
                text = s ? s : "";
                g_free(s);
            }
            // The finish call handed over a reference to the value, which is given back here.
            g_object_unref(value);
            (*completion)(text, std::nullopt);
        },
        new Completion(std::move(completion)));
}

// Settles what is to be saved, asks for format and file, then fetches the content in the chosen
// format. Every format ends in writeSavedContent, which writes the file or shows the failure.
void QVBrowserView::saveDocument(bool frameOnly)
{
    if (!mWebView)
        return;
    // A frame is saved by its own address, and its text and serialised source are
    // taken in that frame; the main frame stands in when none is known.
    std::string sourceURL = currentURI();
    std::optional<std::uint64_t> sourceFrame;
    if (frameOnly && mBridge.contextFrame() && !mBridge.contextFrame()->isMainFrame) {
        sourceURL = mBridge.contextFrame()->url;
        sourceFrame = mBridge.contextFrame()->id;
    } else {
        // Cleared so that the formats offered below are those of a whole page, matching the source
        // actually used.
        frameOnly = false;
    }
    // Must hold at least one format: the first is the default for the name, and the clamps below
    // subtract one from the size.
    std::vector<QVSaveFormat::Format> formats = QVSaveFormat::formats(frameOnly);
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::Save;
    request.identifier = "SavePage";
    request.title = "Save";
    request.proposedName = QVSaveFormat::nameForFormat(QVSaveFormat::proposedName(pageTitle()), formats.front());
    request.choiceLabel = "Format:";
    for (auto f : formats)
        request.choices.push_back(QVSaveFormat::title(f));
    // The panel's name follows the chosen format, so the file asked about is the one written.
    request.nameForChoice = [formats](const std::string& name, std::size_t choice) {
        // A choice beyond the list falls back to the last format: with 3 formats, a choice of 7
        // becomes index 2.
        return QVSaveFormat::nameForFormat(name, formats[std::min(choice, formats.size() - 1)]);
    };
    std::weak_ptr<bool> alive = mAlive;
    // The address and frame are copies noted before the panel opened, so a context menu opened
    // later doesn't change them.
    FilePanel::run(windowForPrompts(), request, [this, alive, formats, sourceURL, sourceFrame](std::optional<FilePanelAnswer> answer) {
        // Nothing is written without an answer. The view can also be alive while its web view has
        // been torn down, hence the separate test.
        if (!answer || !alive.lock() || !mWebView)
            return;
        auto format = formats[std::min(answer->choice, formats.size() - 1)];
        std::string path = answer->path;
        // The content arrives later still, so `alive` is tested again before `this` is used.
        // `alive` is a weak pointer and doesn't prolong the view's life.
        auto write = [this, alive, path](std::optional<Data> data, std::optional<Error> error) {
            if (alive.lock())
                writeSavedContent(path, std::move(data), std::move(error));
        };
        // Passes a text on as its UTF-8 bytes. If there is neither text nor error,
        // writeSavedContent supplies a general message.
        auto writeText = [write](std::optional<std::string> text, std::optional<Error> error) {
            if (text)
                write(Data(text->begin(), text->end()), std::nullopt);
            else
                write(std::nullopt, error);
        };
        // A script of the page's content, run in the source frame.
        auto runInSource = [this, sourceFrame, writeText](const char* script, const char* frameFunction) {
            // The main frame takes the script's source, a subframe the name of a page-script
            // function. Callers pass both, and the two must yield the same kind of content.
            if (!sourceFrame) {
                runSourceScript(script, "Orvane", writeText);
                return;
            }
            callPageFunction(*sourceFrame, frameFunction, Array{},
                             [writeText](const std::optional<Value>& result, const std::optional<std::string>& error) {
                                 if (result && result->isString())
                                     writeText(result->asString(), std::nullopt);
                                 else {
                                     // The script's own error goes to the log only; the user sees
                                     // the general sentence.
                                     Log::message("The frame's content could not be read: %s", error.value_or("not a text").c_str());
                                     writeText(std::nullopt, Error(QVPageCaptureErrorDomain, QVPageCaptureFailed, "The frame could not be saved."));
                                 }
                             });
        };
        switch (format) {
        case QVSaveFormat::WebArchive:
            webArchiveData(write);
            break;
        case QVSaveFormat::PageSource: {
            auto url = QVURL::parse(sourceURL);
            // For such schemes the source is fetched again by its address, giving what the server
            // sends rather than the document as scripts have changed it. Other addresses, and
            // those that can't be parsed, are serialised from the live document instead.
            if (url && QVSaveFormat::refetchesSourceForScheme(url->lowerScheme())) {
                QVBrowserResourceLoad::Request load{sourceURL, std::nullopt, currentURI()};
                QVBrowserResourceLoad::loadRequest(load, mWebView.get(),
                                                   [write](const std::optional<Data>& data, const std::optional<QVResourceResponse>&,
                                                           const std::optional<Error>& error) { write(data, error); });
            } else {
                runInSource(kSerializeScript, "orvaneSerializeDocument");
            }
            break;
        }
        case QVSaveFormat::Text:
            runInSource(kTextScript, "orvaneDocumentText");
            break;
        }
    });
}

// Success is silent. If an error comes along with data, the data is not written, so a partial
// result never replaces the chosen file.
void QVBrowserView::writeSavedContent(const std::string& path, std::optional<Data> data, std::optional<Error> error)
{
    // Starts as the reported error or, if there was none, a general one; a failed write passes its
    // own reason through the same variable.
    Error failure = error.value_or(Error(Error::kCocoaDomain, 512, "The document could not be saved."));
    if (!error && data) {
        if (FileUtil::writeFileAtomically(path, std::string(data->begin(), data->end()), &failure))
            return;
    }
    presentError(windowForPrompts(), failure);
}

// Created on first use and kept for the whole run, so all views print with the same settings.
// Callers get a borrowed pointer and must not release it.
GtkPrintSettings* QVBrowserView::sharedPrintSettings()
{
    static GtkPrintSettings* settings = gtk_print_settings_new();
    return settings;
}

// Like the print settings, one borrowed object for all views; printDocument and pageSetup copy the
// user's choices into it rather than replacing it.
GtkPageSetup* QVBrowserView::sharedPageSetup()
{
    static GtkPageSetup* setup = gtk_page_setup_new();
    return setup;
}

// Answers an empty reference when there is no web view, which callers must test for.
GRef<WebKitPrintOperation> QVBrowserView::makePrintOperation()
{
    if (!mWebView)
        return {};
    auto op = adoptGRef(webkit_print_operation_new(mWebView.get()));
    webkit_print_operation_set_print_settings(op.get(), sharedPrintSettings());
    webkit_print_operation_set_page_setup(op.get(), sharedPageSetup());
    return op;
}

void QVBrowserView::printDocument()
{
    auto op = makePrintOperation();
    if (!op)
        return;
    // WebKit destroys its print dialog when the dialog's run ends; Escape would
    // close (and so destroy) it first. The dialog only hides on close, and WebKit's
    // destroy is the one that counts.
    GListModel* toplevels = gtk_window_get_toplevels();
    // The watch has to be in place before the dialog runs, as the dialog is created inside that
    // call. Only added windows are looked at: position 2 with 1 added checks index 2, and a mere
    // removal checks none.
    gulong watch = g_signal_connect(toplevels, "items-changed", G_CALLBACK(+[](GListModel* list, guint position, guint, guint added, gpointer) {
                                        for (guint i = position; i < position + added; ++i) {
                                            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
                                            // Looked up by name each time, because the type is
                                            // unknown (0) until GTK has registered it, which may
                                            // happen only with the first dialog.
                                            GType printDialog = g_type_from_name("GtkPrintUnixDialog");
                                            if (printDialog && G_TYPE_CHECK_INSTANCE_TYPE(w, printDialog))
                                                gtk_window_set_hide_on_close(w, TRUE);
                                            // The list hands out a new reference for each item.
                                            g_object_unref(w);
                                        }
                                    }),
                                    nullptr);
    // Print to File starts in the folder last printed to, else the user's documents
    // or home folder (GTK's own default is the folder the program was started from).
    // A file chosen earlier in this run is kept in the settings and comes first.
    std::string folder = FilePanelRules::startingFolder(UserDefaults::standard(), kPrintToFileKind);
    gtk_print_settings_set(sharedPrintSettings(), GTK_PRINT_SETTINGS_OUTPUT_DIR, folder.c_str());
    // Blocks in a nested loop until the dialog is closed; `op` keeps the operation alive
    // meanwhile.
    WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(op.get(), windowForPrompts());
    // Without this, each print would leave another handler on the list of windows.
    g_signal_handler_disconnect(toplevels, watch);
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        // The choices made in the panel are kept for the next print, and the folder
        // of a file printed to for the next run.
        if (GtkPrintSettings* chosen = webkit_print_operation_get_print_settings(op.get())) {
            // Copies key by key into the shared object: chosen values replace old ones, and keys
            // missing from the choice keep their earlier value.
            gtk_print_settings_foreach(chosen, [](const gchar* key, const gchar* value, gpointer) {
                gtk_print_settings_set(sharedPrintSettings(), key, value);
            }, nullptr);
            // Only output to a file address is remembered. For any other address the conversion
            // gives null, and the folder stays as it was.
            if (const char* uri = gtk_print_settings_get(chosen, GTK_PRINT_SETTINGS_OUTPUT_URI))
                if (GCharPtr path{g_filename_from_uri(uri, nullptr, nullptr)})
                    FilePanelRules::rememberChosenFile(UserDefaults::standard(), kPrintToFileKind, path.get());
        }
        if (GtkPageSetup* chosen = webkit_print_operation_get_page_setup(op.get()))
            if (chosen != sharedPageSetup()) {
                // The paper still belongs to `chosen`, so it isn't freed here. Only paper and
                // orientation are taken over; the shared margins stay as pageSetup left them.
                GtkPaperSize* paper = gtk_page_setup_get_paper_size(chosen);
                gtk_page_setup_set_paper_size(sharedPageSetup(), paper);
                gtk_page_setup_set_orientation(sharedPageSetup(), gtk_page_setup_get_orientation(chosen));
            }
    }
}

void QVBrowserView::pageSetup()
{
    // The panel runs beside the window's own loop: nothing waits inside the key
    // or menu handling that asked for it. The choice is kept for the next print.
    gtk_print_run_page_setup_dialog_async(
        windowForPrompts(), sharedPageSetup(), sharedPrintSettings(),
        [](GtkPageSetup* chosen, gpointer) {
            // Null means there is no setup to take over; the shared object itself already holds
            // the changes. The callback uses only the shared objects, not the view, so it may run
            // after the view is gone.
            if (!chosen || chosen == sharedPageSetup())
                return;
            gtk_page_setup_set_paper_size(sharedPageSetup(), gtk_page_setup_get_paper_size(chosen));
            gtk_page_setup_set_orientation(sharedPageSetup(), gtk_page_setup_get_orientation(chosen));
            // Each margin is read and written in the same unit, so its size is unchanged: 36
            // points read is 36 points stored.
            const GtkUnit unit = GTK_UNIT_POINTS;
            gtk_page_setup_set_top_margin(sharedPageSetup(), gtk_page_setup_get_top_margin(chosen, unit), unit);
            gtk_page_setup_set_bottom_margin(sharedPageSetup(), gtk_page_setup_get_bottom_margin(chosen, unit), unit);
            gtk_page_setup_set_left_margin(sharedPageSetup(), gtk_page_setup_get_left_margin(chosen, unit), unit);
            gtk_page_setup_set_right_margin(sharedPageSetup(), gtk_page_setup_get_right_margin(chosen, unit), unit);
        },
        nullptr);
}

} // namespace orvane
