/*
 * Moves links and items between the program's own pasteboards, MIME data and the GTK clipboard,
 * and checks that they come through intact. Links go in through PasteboardLinks, turn into MIME
 * data or a clipboard offer, and come back through readBack or fetchGeneralPasteboard; linksOf
 * then gives parallel URL and title lists. Offers and answers arrive from the main loop, so a test
 * has to run RunLoop::runUntil before it looks at them. The general pasteboard and the display's
 * clipboard are shared state, hence the attach and detach calls around the tests that use them.
 * The last test starts this same binary again to get a second process that owns the clipboard.
 */
#include "platform/RunLoop.h"
#include "platform/ui/PasteboardBridge.h"
#include "toolkit/PasteboardExtras.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;

namespace {

using Strings = std::vector<std::string>;

struct Links {
    Strings urls, titles;
};

Links linksOf(Pasteboard& pb)
{
    Links l;
    PasteboardLinks::getURLs(pb, l.urls, l.titles);
    return l;
}

// Reads a clipboard the way every paste does: asynchronously.
std::shared_ptr<Pasteboard> readBack(GdkClipboard* clipboard)
{
    std::shared_ptr<Pasteboard> result;
    PasteboardBridge::readClipboard(clipboard, [&](std::shared_ptr<Pasteboard> pb) { result = pb; });
    EXPECT_FALSE(result) << "the answer must not come from inside the call";
    // A wait that runs out leaves result null, so callers assert on the returned pointer before
    // using it.
    EXPECT_TRUE(RunLoop::runUntil([&] { return result != nullptr; }, 10));
    return result;
}

GdkClipboard* clipboard() { return gdk_display_get_clipboard(gdk_display_get_default()); }

} // namespace

TEST(PasteboardBridge, MimeTypesOfPasteboardTypes)
{
    EXPECT_EQ(PasteboardBridge::mimeTypeForPasteboardType(kPasteboardTypeString), "text/plain;charset=utf-8");
    EXPECT_EQ(PasteboardBridge::mimeTypeForPasteboardType(kPasteboardTypeURL), "text/uri-list");
    // Types without a standard MIME name travel under a private prefix. The last one mixes
    // capitals, a space, an underscore, a percent sign, a slash and a non-ASCII letter to force
    // escaping.
    for (const std::string type : {kWebURLsWithTitlesPboardType, kCorePasteboardFlavorType_url,
                                   kCorePasteboardFlavorType_urln, kCorePasteboardFlavorType_urld,
                                   kOrvaneBookmarkListPBoardType, "org.example.tab-reorder", "Odd Type_%/é"}) {
        std::string mime = PasteboardBridge::mimeTypeForPasteboardType(type);
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(mime.rfind("application/x-orvane-", 0), 0u) << mime;
        // The search starts at index 12, just past "application/", because the slash at index 11
        // is legitimate. \xC3 is the first UTF-8 byte of "é", so an unescaped letter would be
        // found too.
        EXPECT_EQ(mime.find_first_of(" ABCDEFGHIJKLMNOPQRSTUVWXYZ%/\xC3", 12), std::string::npos) << mime;
        // Decoding has to restore the exact name, capitals included, or data would come back under
        // a type nobody asks for.
        EXPECT_EQ(PasteboardBridge::pasteboardTypeForMimeType(mime), type);
    }
    // An unknown MIME type, a private prefix with nothing behind it and an underscore without a
    // valid escape all give no type instead of an invented one.
    for (const char* foreign : {"image/png", "application/x-orvane-type._zz", "application/x-orvane-type.",
                                "application/x-orvane-type._", "text/html"})
        EXPECT_FALSE(PasteboardBridge::pasteboardTypeForMimeType(foreign)) << foreign;
}

TEST(PasteboardBridge, ItemsSurviveTheTripThroughMimeData)
{
    // A bookmark drag of two rows, each item carrying its own link.
    std::vector<std::shared_ptr<PasteboardItem>> items;
    // Each row gets a pasteboard of its own, so its link and private data end up together in one
    // item. The item is taken out before the pasteboard is released.
    for (int i = 1; i <= 2; ++i) {
        auto single = Pasteboard::pasteboardWithUniqueName();
        PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*single, {kOrvaneBookmarkListPBoardType}, nullptr);
        PasteboardLinks::setDataForURL(*single, "https://row" + std::to_string(i) + ".example/", "Row " + std::to_string(i));
        // The row number is the payload: row 2 stores the single byte 2, which later shows that
        // the data stayed with the second item.
        single->setData(Data{std::uint8_t(i)}, kOrvaneBookmarkListPBoardType);
        items.push_back(PasteboardLinks::firstItemForWriting(*single));
        single->releaseGlobally();
    }
    auto mime = PasteboardBridge::mimeDataForItems(items);
    ASSERT_TRUE(mime.count("text/uri-list"));
    // The standard list gathers the links of all items, and every line ends in CR LF, the last one
    // included.
    EXPECT_EQ(std::string(mime["text/uri-list"].begin(), mime["text/uri-list"].end()),
              "https://row1.example/\r\nhttps://row2.example/\r\n");
    EXPECT_TRUE(mime.count("text/plain;charset=utf-8"));

    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->writeObjects(PasteboardBridge::itemsFromMimeData(mime));
    auto links = linksOf(*pb);
    EXPECT_EQ(links.urls, (Strings{"https://row1.example/", "https://row2.example/"}));
    // A URI list has no room for titles, so these can only have come through the private data
    // offered beside it.
    EXPECT_EQ(links.titles, (Strings{"Row 1", "Row 2"}));
    EXPECT_EQ(pb->pasteboardItems()[1]->dataForType(kOrvaneBookmarkListPBoardType), Data{2});
    pb->releaseGlobally();

    // What another program offers: a URI list with a comment, and text.
    PasteboardBridge::MimeData foreign;
    std::string uris = "# dragged from a file manager\r\nhttps://a.example/\r\nhttps://b.example/x\r\n";
    foreign["text/uri-list"] = Data(uris.begin(), uris.end());
    std::string text = "Two links";
    foreign["text/plain;charset=utf-8"] = Data(text.begin(), text.end());
    // A type the bridge does not translate must neither add an item nor disturb the links.
    foreign["image/png"] = Data{1, 2};
    auto other = Pasteboard::pasteboardWithUniqueName();
    other->writeObjects(PasteboardBridge::itemsFromMimeData(foreign));
    links = linksOf(*other);
    EXPECT_EQ(links.urls, (Strings{"https://a.example/", "https://b.example/x"}));
    // The title list stays as long as the URL list: two untitled links give two empty strings, not
    // an empty list.
    EXPECT_EQ(links.titles, (Strings{"", ""})) << "a text naming neither link titles neither";
    other->releaseGlobally();

    // A damaged item list falls back to the standard types.
    PasteboardBridge::MimeData damaged = foreign;
    // These six bytes begin like a binary property list and stop before any content, so the item
    // list is recognised but cannot be read.
    damaged["application/x-orvane-pasteboard-items"] = Data{'b', 'p', 'l', 'i', 's', 't'};
    // The two items are the two links of the URI list; its comment line yields none.
    EXPECT_EQ(PasteboardBridge::itemsFromMimeData(damaged).size(), 2u);
}

TEST(PasteboardBridge, CopiesLinksAndReadsThemBackAsynchronously)
{
    PasteboardBridge::attachGeneralPasteboard();
    auto general = Pasteboard::generalPasteboard();
    PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*general, {}, nullptr);
    PasteboardLinks::setURLs(*general, {"https://copy.example/one", "https://copy.example/two"},
                             Strings{"One", "Two"});
    // Offered once the copy command returns to the main loop.
    ASSERT_TRUE(RunLoop::runUntil([] { return gdk_clipboard_get_content(clipboard()) != nullptr; }, 5));
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard());
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, "text/uri-list"));
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, "text/plain;charset=utf-8"));
    // The titles need this private type, as neither of the two standard ones pairs them with the
    // URLs.
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, "application/x-orvane-urls-with-titles"));

    // The contents come back as a separate pasteboard, so this tests the clipboard route and not
    // the links still held by the general pasteboard.
    auto pasted = readBack(clipboard());
    ASSERT_TRUE(pasted);
    auto links = linksOf(*pasted);
    EXPECT_EQ(links.urls, (Strings{"https://copy.example/one", "https://copy.example/two"}));
    EXPECT_EQ(links.titles, (Strings{"One", "Two"}));
    pasted->releaseGlobally();

    // The general pasteboard is still ours: fetching answers later, unchanged.
    bool fetched = false;
    PasteboardBridge::fetchGeneralPasteboard([&](Pasteboard& pb) {
        fetched = true;
        EXPECT_EQ(linksOf(pb).titles, (Strings{"One", "Two"}));
    });
    // Even contents that are already at hand are delivered from the main loop, so callers can rely
    // on one order of events.
    EXPECT_FALSE(fetched);
    EXPECT_TRUE(RunLoop::runUntil([&] { return fetched; }, 5));

    // Another part of the program copies plain text: our links are no longer current.
    gdk_clipboard_set_text(clipboard(), "  https://typed.example/path\n");
    // Checked before the loop runs again: the old links must be gone as soon as the clipboard
    // changes hands, or a paste right after it would still find them.
    EXPECT_TRUE(general->types().empty());
    fetched = false;
    PasteboardBridge::fetchGeneralPasteboard([&](Pasteboard& pb) {
        fetched = true;
        auto l = linksOf(pb);
        // Text that is a single address counts as a link once the blanks and the line feed around
        // it are trimmed. It names no title, so the title is empty.
        EXPECT_EQ(l.urls, Strings{"https://typed.example/path"});
        EXPECT_EQ(l.titles, Strings{""});
    });
    EXPECT_TRUE(RunLoop::runUntil([&] { return fetched; }, 10));
    // Taking the contents in does not push them back onto the clipboard.
    RunLoop::runFor(0.1);
    // An offer made by the bridge would carry the private item list. Its absence, after the loop
    // had time to run, shows that the fetched text was not offered again.
    EXPECT_EQ(gdk_content_formats_contain_mime_type(gdk_clipboard_get_formats(clipboard()),
                                                    "application/x-orvane-pasteboard-items"),
              FALSE);
    PasteboardBridge::detachGeneralPasteboard();
}

TEST(PasteboardBridge, OwnerDataIsAskedForBeforeOffering)
{
    struct Owner : PasteboardOwner {
        void provideDataForType(Pasteboard& pb, const std::string& type) override { pb.setString("late data", type); }
    } owner;
    PasteboardBridge::attachGeneralPasteboard();
    auto general = Pasteboard::generalPasteboard();
    // The first type is declared without data, so its contents can only come from the owner; the
    // string is set directly.
    general->declareTypes({"org.example.lazy", kPasteboardTypeString}, &owner);
    general->setString("https://lazy.example/", kPasteboardTypeString);
    // Waits for the lazy type itself, since the clipboard may still hold what an earlier test left
    // there and content alone would prove nothing.
    ASSERT_TRUE(RunLoop::runUntil([] {
        GdkContentFormats* f = gdk_clipboard_get_formats(clipboard());
        return f && gdk_content_formats_contain_mime_type(
                        f, PasteboardBridge::mimeTypeForPasteboardType("org.example.lazy").c_str());
    }, 5));
    auto pasted = readBack(clipboard());
    ASSERT_TRUE(pasted);
    // The pasted copy does not have this owner, so the text must have been fetched from it while
    // the offer was made.
    EXPECT_EQ(pasted->stringForType("org.example.lazy"), "late data");
    pasted->releaseGlobally();
    PasteboardBridge::detachGeneralPasteboard();
    general->clearContents(); // the owner goes now
}

// Runs in a child process: another application holding the clipboard.
TEST(PasteboardBridgeHelper, DISABLED_OtherApplication)
{
    // The parent test sets this variable. Without it the helper skips, so running the disabled
    // tests by hand does not take over the clipboard.
    const char* uris = std::getenv("ORVANE_TEST_OFFER_URIS");
    if (!uris)
        GTEST_SKIP();
    GBytes* bytes = g_bytes_new(uris, strlen(uris));
    GdkContentProvider* provider = gdk_content_provider_new_for_bytes("text/uri-list", bytes);
    // The provider keeps its own reference to the bytes, and the clipboard keeps one to the
    // provider, so both local references can be dropped.
    g_bytes_unref(bytes);
    gdk_clipboard_set_content(clipboard(), provider);
    g_object_unref(provider);
    // Gives the loop time to announce the new owner to the display before the parent is told to go
    // on.
    RunLoop::runFor(0.2);
    printf("ready\n");
    // Standard output is a pipe here and therefore fully buffered; without the flush the parent
    // would not see the word while it waits.
    fflush(stdout);
    // Serve until the parent closes our standard input.
    GIOChannel* in = g_io_channel_unix_new(0);
    bool closed = false;
    // When the parent closes its end of the pipe the channel hangs up. The callback is a plain C
    // function and cannot capture, so the flag travels as user data.
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), [](GIOChannel*, GIOCondition, gpointer d) -> gboolean {
        *static_cast<bool*>(d) = true;
        return FALSE;
    }, &closed);
    // The limit lets the helper end by itself if its parent never closes the pipe.
    RunLoop::runUntil([&] { return closed; }, 30);
    g_io_channel_unref(in);
}

TEST(PasteboardBridge, ReadsLinksThatAnotherApplicationOffers)
{
    std::string dir = test::makeTempDir("drop");
    std::string webloc = test::writeFile(dir + "/Site.webloc",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>URL</key><string>https://site.example/</string></dict></plist>");
    PasteboardBridge::attachGeneralPasteboard();
    // One offer mixes a location file with an ordinary web link, so that the result shows which of
    // the two rules applies.
    std::string offered = "file://" + webloc + "\r\nhttps://plain.example/\r\n";
    char self[4096];
    // readlink writes no terminating zero, so one byte of the buffer is kept free for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const char* argv[] = {self, "--gtest_filter=PasteboardBridgeHelper.*", "--gtest_also_run_disabled_tests", nullptr};
    gchar** env = g_get_environ();
    // The call may move the array, so its return value has to replace env.
    env = g_environ_setenv(env, "ORVANE_TEST_OFFER_URIS", offered.c_str(), TRUE);
    GPid pid;
    int childIn = -1, childOut = -1;
    GError* error = nullptr;
    // The flag leaves the exit status to this test, which must collect it with waitpid at the end.
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                         nullptr, &pid, &childIn, &childOut, nullptr, &error))
        << (error ? error->message : "");
    g_strfreev(env);
    // Wait for "ready".
    std::string out;
    GIOChannel* channel = g_io_channel_unix_new(childOut);
    bool ready = false;
    // The test runner prints its own lines to the same pipe, so output without the word keeps the
    // watch going. End of file or an error removes it with the flag still false.
    g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP), [](GIOChannel* c, GIOCondition, gpointer d) -> gboolean {
        char buf[256];
        ssize_t got = read(g_io_channel_unix_get_fd(c), buf, sizeof buf);
        if (got > 0 && std::string(buf, size_t(got)).find("ready") != std::string::npos)
            *static_cast<bool*>(d) = true;
        return got > 0 && !*static_cast<bool*>(d);
    }, &ready);
    EXPECT_TRUE(RunLoop::runUntil([&] { return ready; }, 20));
    // The other application's contents replace ours.
    EXPECT_TRUE(RunLoop::runUntil([] { return !gdk_clipboard_is_local(clipboard()); }, 5));
    bool fetched = false;
    Links links;
    PasteboardBridge::fetchGeneralPasteboard([&](Pasteboard& pb) {
        fetched = true;
        links = linksOf(pb);
    });
    EXPECT_TRUE(RunLoop::runUntil([&] { return fetched; }, 10));
    // With a file among them the dropped-files rule decides: the location file is decoded.
    EXPECT_EQ(links.urls, Strings{"https://site.example/"});
    // The title is the file name Site.webloc without its extension. The plain link offered beside
    // the file does not appear.
    EXPECT_EQ(links.titles, Strings{"Site"});
    // This ends the helper's wait and must come before waitpid, which would otherwise block until
    // the helper's own limit runs out.
    close(childIn);
    g_io_channel_unref(channel);
    close(childOut);
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    PasteboardBridge::detachGeneralPasteboard();
}
