/*
 * Checks how links are put on a pasteboard and read back from the forms in which other programs
 * offer them. Writing takes a declaration, which remembers extra types, and then a call that sets
 * the links; reading fills a list of URLs and a list of titles of the same length. A well-formed
 * list of URLs with titles wins over plain text, and files, URL objects and text serve when there
 * is no such list. The pasteboards have unique names, so the tests do not disturb one another.
 */
#include "platform/PropertyList.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/URLExtras.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

using Strings = std::vector<std::string>;

struct Links {
    Strings urls, titles;
};

Links read(Pasteboard& pb)
{
    Links l;
    // Both lists start with leftovers of different lengths, so a reader that appends, or returns
    // early without clearing them, is caught even when it finds no link.
    l.urls = {"stale"};
    l.titles = {"stale", "stale"};
    PasteboardLinks::getURLs(pb, l.urls, l.titles);
    return l;
}

// A pasteboard released when the test ends.
struct TempPasteboard {
    std::shared_ptr<Pasteboard> pb = Pasteboard::pasteboardWithUniqueName();
    // As a destructor this also runs when a failed ASSERT leaves the test early.
    ~TempPasteboard() { pb->releaseGlobally(); }
    Pasteboard& operator*() { return *pb; }
    Pasteboard* operator->() { return pb.get(); }
};

// The result is dereferenced unchecked, so this is only for paths that can be turned into a URL.
std::string fileURL(const std::string& path) { return *URLUtils::fileURLWithPath(path); }

} // namespace

TEST(PasteboardLinks, WritesTheLinkFormat)
{
    TempPasteboard pb;
    PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*pb, {}, nullptr);
    PasteboardLinks::setURLs(*pb, {"https://a.example/", "https://b.example/"}, std::nullopt);
    // Each link gets an item of its own, while the text naming all of them is kept off the second
    // item, so it is not repeated per link.
    ASSERT_EQ(pb->pasteboardItems().size(), 2u);
    EXPECT_EQ(pb->pasteboardItems()[1]->stringForType(kPasteboardTypeURL), "https://b.example/");
    EXPECT_FALSE(pb->pasteboardItems()[1]->hasType(kPasteboardTypeString));
    EXPECT_EQ(pb->stringForType(kPasteboardTypeURL), "https://a.example/");
    EXPECT_EQ(pb->stringForType(kPasteboardTypeString), "https://a.example/\nhttps://b.example/");
    // The list type holds two parallel arrays, URLs and then titles. Without titles the URLs stand
    // in for them, so both halves are equal.
    Value both = Value::array({"https://a.example/", "https://b.example/"});
    EXPECT_EQ(pb->propertyListForType(kWebURLsWithTitlesPboardType), Value::array({both, both}));
    EXPECT_EQ(pb->stringForType(kCorePasteboardFlavorType_url), "https://a.example/");
    EXPECT_EQ(pb->stringForType(kCorePasteboardFlavorType_urln), "https://a.example/");
    EXPECT_FALSE(pb->pasteboardItems()[0]->hasType(kPasteboardTypeFileURL));

    auto links = read(*pb);
    EXPECT_EQ(links.urls, (Strings{"https://a.example/", "https://b.example/"}));
    EXPECT_EQ(links.titles, links.urls);

    // Nothing written for no URL.
    long count = pb->changeCount();
    // With no URL the call must return before touching the pasteboard, and the unchanged count
    // proves that the old content was not even rewritten.
    PasteboardLinks::setURLs(*pb, {}, Strings{});
    EXPECT_EQ(pb->changeCount(), count);

    // A file URL of an existing file also goes out as a file URL.
    std::string file = test::writeFile(test::makeTempDir("f") + "/doc.txt", "x");
    PasteboardLinks::setDataForURL(*pb, fileURL(file), std::string("Doc"));
    EXPECT_EQ(pb->stringForType(kPasteboardTypeFileURL), fileURL(file));
    // The same pasteboard is used again, so this shows two things: a missing file gives no file
    // URL, and the one from the previous write does not linger.
    PasteboardLinks::setDataForURL(*pb, fileURL(file + ".missing"), std::nullopt);
    EXPECT_FALSE(pb->stringForType(kPasteboardTypeFileURL));
    EXPECT_EQ(pb->stringForType(kCorePasteboardFlavorType_urln), fileURL(file + ".missing"));

    // Titles of another count are paired up, so the list stays readable.
    PasteboardLinks::setURLs(*pb, {"https://a/", "https://b/"}, Strings{"A"});
    links = read(*pb);
    // The single title stays with the first link, and the second is filled up with its own URL.
    EXPECT_EQ(links.titles, (Strings{"A", "https://b/"}));
}

TEST(PasteboardLinks, KeepsExtraTypesOfABookmarkDrag)
{
    TempPasteboard pb;
    PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*pb, {kOrvaneBookmarkListPBoardType, "early"}, nullptr);
    // The extra types are filled at different times: this one before the link is set, the bookmark
    // list after it. Setting the link must therefore carry over both the declared types and the
    // data already there.
    pb->setString("set before", "early");
    PasteboardLinks::setDataForURL(*pb, "https://bm.example/", std::string("Bookmark"));
    auto types = pb->types();
    EXPECT_NE(std::find(types.begin(), types.end(), kOrvaneBookmarkListPBoardType), types.end());
    EXPECT_EQ(pb->stringForType("early"), "set before"); // data set before the rewrite survives it
    pb->setData(Data{1, 2, 3}, kOrvaneBookmarkListPBoardType);
    EXPECT_EQ(pb->dataForType(kOrvaneBookmarkListPBoardType), (Data{1, 2, 3}));
    auto links = read(*pb);
    EXPECT_EQ(links.urls, Strings{"https://bm.example/"});
    EXPECT_EQ(links.titles, Strings{"Bookmark"});

    // A copy command that declares the bookmark type itself keeps it and its data.
    TempPasteboard copy;
    // The type is declared directly here, not through the link helper, so it has to be picked up
    // from the pasteboard itself.
    copy->declareTypes({kOrvaneBookmarkListPBoardType}, nullptr);
    copy->setData(Data{9}, kOrvaneBookmarkListPBoardType);
    PasteboardLinks::setURLs(*copy, {"https://c.example/"}, Strings{"C"});
    EXPECT_EQ(copy->dataForType(kOrvaneBookmarkListPBoardType), Data{9});

    // A new declaration replaces the remembered list.
    PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*pb, {}, nullptr);
    // The empty declaration has dropped the remembered types, so this write no longer brings
    // "early" back.
    PasteboardLinks::setDataForURL(*pb, "https://plain.example/", std::nullopt);
    types = pb->types();
    EXPECT_EQ(std::find(types.begin(), types.end(), "early"), types.end());
}

TEST(PasteboardLinks, DragItemsCarryTheirOwnLinks)
{
    // Three rows dragged: each item made from its own one-link pasteboard.
    TempPasteboard drag;
    std::vector<std::shared_ptr<PasteboardItem>> items;
    for (int i = 1; i <= 3; ++i) {
        auto single = Pasteboard::pasteboardWithUniqueName();
        PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*single, {}, nullptr);
        PasteboardLinks::setDataForURL(*single, "https://row" + std::to_string(i) + ".example/", "Row " + std::to_string(i));
        auto item = PasteboardLinks::firstItemForWriting(*single);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->hasType(kWebURLsWithTitlesPboardType));
        items.push_back(item);
        // The source pasteboard is released before the item is written, so the item must hold its
        // data itself.
        single->releaseGlobally();
    }
    drag->clearContents();
    drag->writeObjects(items);
    // Each item carries a list with one link, so the reader has to gather the lists of all three
    // items; the first alone would give only Row 1.
    auto links = read(*drag);
    EXPECT_EQ(links.urls, (Strings{"https://row1.example/", "https://row2.example/", "https://row3.example/"}));
    EXPECT_EQ(links.titles, (Strings{"Row 1", "Row 2", "Row 3"}));
    EXPECT_TRUE(PasteboardLinks::containsURLData(*drag));

    TempPasteboard empty;
    EXPECT_FALSE(PasteboardLinks::firstItemForWriting(*empty));
    EXPECT_FALSE(PasteboardLinks::containsURLData(*empty));
    auto nothing = read(*empty);
    EXPECT_TRUE(nothing.urls.empty());
    EXPECT_TRUE(nothing.titles.empty());
}

TEST(PasteboardLinks, MisshapenListsFallThrough)
{
    // Each shape breaks one rule: two URLs against three titles, a number among the URLs, no title
    // array, a dictionary instead of an array, and a bare string.
    const Value shapes[] = {
        Value::array({Value::array({"https://a/", "https://b/"}), Value::array({"A", "B", "C"})}),
        Value::array({Value::array({"https://a/", 5}), Value::array({"A", "B"})}),
        Value::array({Value::array({"https://a/"})}),
        Value::dictionary({{"x", 1}}),
        Value("https://a/"),
    };
    for (const auto& shape : shapes) {
        TempPasteboard pb;
        pb->declareTypes({kWebURLsWithTitlesPboardType, kPasteboardTypeString}, nullptr);
        pb->setPropertyList(shape, kWebURLsWithTitlesPboardType);
        // The text is padded so that the fallback also has to trim it.
        pb->setString(" https://fallback.example/\n ", kPasteboardTypeString);
        auto links = read(*pb);
        EXPECT_EQ(links.urls, Strings{"https://fallback.example/"}) << shape.debugDescription();
        EXPECT_EQ(links.titles, Strings{""});
    }
    // An empty list is a result of its own.
    TempPasteboard pb;
    // Two empty arrays are well formed, so the reader stops here with no links and does not go on
    // to the text.
    pb->setPropertyList(Value::array({Value(Array{}), Value(Array{})}), kWebURLsWithTitlesPboardType);
    pb->setString("https://ignored.example/", kPasteboardTypeString);
    EXPECT_TRUE(read(*pb).urls.empty());
    // Bytes that are no property list at all.
    TempPasteboard junk;
    // These bytes cannot be parsed, which must count as having no list and not as an empty one, so
    // the text is used.
    junk->setData(Data{'<', 'p', 'l'}, kWebURLsWithTitlesPboardType);
    junk->setString("https://j.example/", kPasteboardTypeString);
    EXPECT_EQ(read(*junk).urls, Strings{"https://j.example/"});
}

TEST(PasteboardLinks, DroppedFilesAndLinkFiles)
{
    std::string dir = test::makeTempDir("drop");
    std::string webloc = test::writeFile(dir + "/Example.webloc",
                                         *PropertyList::toXML(Value::dictionary({{"URL", "https://example.com/"}})));
    std::string emptyWebloc = test::writeFile(dir + "/Nothing.webloc", "neither fork nor list");
    std::string shortcut = test::writeFile(dir + "/Short.URL", "[InternetShortcut]\nURL=http://short.example/\n");
    // The URL line stands under another section, so it does not belong to the shortcut and the
    // file is treated as an ordinary one.
    std::string interrupted = test::writeFile(dir + "/Cut.url", "[InternetShortcut]\n[Other]\nURL=http://x/\n");
    std::string desktop = test::writeFile(dir + "/Desk.desktop", "[Desktop Entry]\nType=Link\nURL=https://desk.example/\n");
    // A desktop entry that is not of type Link has no address to give and counts as a plain file.
    std::string app = test::writeFile(dir + "/App.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
    std::string doc = test::writeFile(dir + "/Report.pdf", "%PDF");

    TempPasteboard pb;
    std::vector<std::shared_ptr<PasteboardItem>> items;
    for (const auto& path : {webloc, emptyWebloc, shortcut, interrupted, desktop, app, doc}) {
        auto item = std::make_shared<PasteboardItem>();
        item->setString(fileURL(path), kPasteboardTypeFileURL);
        items.push_back(item);
    }
    pb->clearContents();
    pb->writeObjects(items);
    auto links = read(*pb);
    // A link file gives the address inside it, titled with the file name without its extension.
    // Other files, and link files without a usable address, give their path and full file name.
    // The extension is matched in either case, as Short.URL shows.
    EXPECT_EQ(links.urls, (Strings{"https://example.com/", emptyWebloc, "http://short.example/", interrupted,
                                   "https://desk.example/", app, doc}));
    EXPECT_EQ(links.titles, (Strings{"Example", "Nothing.webloc", "Short", "Cut.url", "Desk", "App.desktop", "Report.pdf"}));
}

TEST(PasteboardLinks, URLObjectsShareAFlavourTitle)
{
    // Writes three URL objects, the last of which is no URL; it must vanish from the result
    // without taking a title with it.
    auto make = [](TempPasteboard& pb) {
        std::vector<std::shared_ptr<PasteboardItem>> items;
        for (const char* u : {"https://one.example/", "https://two.example/", "not a url"}) {
            auto item = std::make_shared<PasteboardItem>();
            item->setString(u, kPasteboardTypeURL);
            items.push_back(item);
        }
        pb->clearContents();
        pb->writeObjects(items);
    };
    TempPasteboard both;
    make(both);
    // The description wins over both the name and the text. Its tab and control character become
    // spaces and the ends are trimmed, which leaves "Des cription".
    both->setString("  Des\tcription\x01 ", kCorePasteboardFlavorType_urld);
    both->setString("Name", kCorePasteboardFlavorType_urln);
    both->setString("text", kPasteboardTypeString);
    auto links = read(*both);
    EXPECT_EQ(links.urls, (Strings{"https://one.example/", "https://two.example/"}));
    EXPECT_EQ(links.titles, (Strings{"Des cription", "Des cription"}));

    TempPasteboard bare;
    make(bare);
    EXPECT_EQ(read(*bare).titles, (Strings{"", ""}));
}

// Another program's links with their text form, as a URI list arrives (one
// item per link, the text on the first): a single link takes the whole text;
// of several, each takes the line of the text that names it and no other of
// them, else no title (the reader uses its address). The whole text is never
// the title of every link.
TEST(PasteboardLinks, URLObjectsBesideTextTakeTheirOwnLine)
{
    struct Case {
        Strings urls;
        std::string text;
        Strings titles;
    };
    const std::string one = "https://one.example/", two = "https://two.example/page";
    const Case cases[] = {
        {{one}, "\tPlain\r\ntitle ", {"Plain title"}},
        {{one, two}, one + "\n" + two, {one, two}},
        {{one, two}, one + "\r\n" + two + "\r\n", {one, two}},
        {{one, two}, two + "\n\n" + one + "\n", {one, two}},
        {{one, two}, "One\t<" + one + ">\nTwo (" + two + ")", {"One <" + one + ">", "Two (" + two + ")"}},
        {{one, two}, "Two links", {"", ""}},
        {{one, two}, one + " " + two, {"", ""}},
        {{one, two}, "Notes on " + one + "\nmore words", {"Notes on " + one, ""}},
        {{one, "https://one.example/x"}, "https://one.example/x\n" + one, {one, "https://one.example/x"}},
        {{one, one}, one + "\n" + one, {one, one}},
        {{one, two}, one + "x\n" + two, {"", two}},
        {{one, two}, "", {"", ""}},
    };
    for (const Case& c : cases) {
        TempPasteboard pb;
        std::vector<std::shared_ptr<PasteboardItem>> items;
        for (const auto& u : c.urls) {
            auto item = std::make_shared<PasteboardItem>();
            item->setString(u, kPasteboardTypeURL);
            items.push_back(item);
        }
        // Only the first item gets the text, so the reader has to apply it to the links of the
        // other items too.
        items.front()->setString(c.text, kPasteboardTypeString);
        pb->writeObjects(items);
        auto links = read(*pb);
        EXPECT_EQ(links.urls, c.urls) << c.text;
        EXPECT_EQ(links.titles, c.titles) << c.text;
    }
}

TEST(PasteboardLinks, PlainTextHoldingAnAddress)
{
    struct Case { std::string text; Strings urls; };
    // Spaces, line breaks and the zero-width U+200B around an address are dropped. The script
    // address is kept whole despite its inner space, while words without a scheme, even
    // "example.com", give no link.
    const Case cases[] = {
        {"  https://example.com/page\n  ", {"https://example.com/page"}},
        {"\thttp://x.example/\u200B", {"http://x.example/"}},
        {"javascript:alert('x y')", {"javascript:alert('x y')"}},
        {"two words", {}},
        {"example.com", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        TempPasteboard pb;
        pb->setString(c.text, kPasteboardTypeString);
        pb->setString("Named", kCorePasteboardFlavorType_urln);
        auto links = read(*pb);
        EXPECT_EQ(links.urls, c.urls) << c.text;
        // The name titles each link found, so text without an address must leave the titles empty
        // as well, even though a name is there.
        EXPECT_EQ(links.titles, Strings(c.urls.size(), "Named"));
    }
    TempPasteboard untitled;
    untitled->setString("https://u.example/", kPasteboardTypeString);
    EXPECT_EQ(read(*untitled).titles, Strings{""});
}

TEST(PasteboardLinks, CleanedStrings)
{
    TempPasteboard pb;
    pb->declareTypes({"declared", "text"}, nullptr);
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and the letter b would become part of it.
    pb->setString(" \ta\x01" "b\u200Ec \t", "text");
    // For a URL the control and format characters are removed outright, giving "abc"; for a title
    // each becomes a space, giving "a b c". Both forms lose the blanks at the ends.
    EXPECT_EQ(PasteboardLinks::cleanedURLStringFromPasteboardType(*pb, "text"), "abc");
    EXPECT_EQ(PasteboardLinks::cleanedTitleStringFromPasteboardType(*pb, "text"), "a b c");
    // A type that was declared but never given data yields nothing, just like one that is absent.
    EXPECT_FALSE(PasteboardLinks::cleanedURLStringFromPasteboardType(*pb, "declared"));
    EXPECT_FALSE(PasteboardLinks::cleanedTitleStringFromPasteboardType(*pb, "absent"));
}
