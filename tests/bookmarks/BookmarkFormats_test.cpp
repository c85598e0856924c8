/*
 * Feeds exported bookmark files and hand-written text to the HTML, Safari and Opera converters and
 * compares the trees they return. A tree is turned into a plain value by shape(), and the expected
 * value is written out with the two helpers below, so a comparison covers titles, addresses, order
 * and nesting at once. The writers are checked on the text or property list they produce and again
 * by reading the file back through the same converter. Input that a converter cannot accept has to
 * give null, never a partly filled folder.
 */
#include "BookmarkTestSupport.h"

#include "bookmarks/HTMLBookmarkConverter.h"
#include "bookmarks/OperaBookmarkConverter.h"
#include "bookmarks/SafariBookmarkConverter.h"
#include "platform/FileUtil.h"
#include "platform/PropertyList.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Holds a title and an address and nothing else. Since whole values are compared, a reader that
// also set a keyword, description or visit date would fail the test; bookmarks that should have
// these are written out in full.
Value bmShape(const std::string& title, const std::string& url) { return Value::dictionary({{"title", Value(title)}, {"url", Value(url)}}); }

// A plain folder without group flag, keyword or description. Separators stand among the children
// as the string "---".
Value folderShape(const std::string& title, Array children)
{
    return Value::dictionary({{"folder", Value(title)}, {"children", Value(std::move(children))}});
}

class BookmarkFormatsTest : public BookmarkTest {
protected:
    HTMLBookmarkConverter html = HTMLBookmarkConverter::htmlBookmarkConverter();
    SafariBookmarkConverter safari = SafariBookmarkConverter::safariBookmarkConverter();
    OperaBookmarkConverter opera = OperaBookmarkConverter::operaBookmarkConverter();
};

TEST_F(BookmarkFormatsTest, ReadsARealFirefoxExport)
{
    auto f = html.bookmarksFromFile(dataPath("bookmarks/firefox-esr-export.html"));
    ASSERT_TRUE(f);
    // The top folder has no title, as in the other results read from files. Character entities are
    // expected decoded, while percent escapes in an address and the %s of a keyword search stay as
    // they are. The toolbar folder keeps its place as the last child.
    Value expected = folderShape("", {
        folderShape("Reading", {bmShape("Café — “quotes”", "https://en.wikipedia.org/wiki/Caf%C3%A9"), Value("---"),
                                folderShape("Nested", {bmShape("Deep link", "https://example.com/a?x=1&y=2")})}),
        bmShape("GNU", "https://www.gnu.org/"),
        folderShape("Bookmarks Toolbar",
                    {bmShape("Debian & Friends", "https://www.debian.org/"),
                     Value::dictionary({{"title", Value("Search <Example>")}, {"url", Value("https://search.example.org/?q=%s")},
                                        {"keyword", Value("s")}})}),
    });
    EXPECT_EQ(shape(*f), expected) << shape(*f).debugDescription();
}

TEST_F(BookmarkFormatsTest, ReadsAChromiumStyleExport)
{
    auto f = html.bookmarksFromFile(dataPath("bookmarks/chromium-style-export.html"));
    ASSERT_TRUE(f);
    // Addresses are kept as text, whatever their form: the script bookmarklet and the page with a
    // Japanese host and path both come through unchanged.
    Value expected = folderShape("", {
        folderShape("Bookmarks bar", {bmShape("Debian -- The Universal Operating System", "https://www.debian.org/"),
                                      folderShape("Work", {bmShape("Issues <open>", "https://tracker.example.com/issues?state=open&sort=new"),
                                                           bmShape("Bookmarklet", "javascript:alert(document.title)")})}),
        folderShape("Other bookmarks", {bmShape("日本語のページ", "https://例え.テスト/パス")}),
    });
    EXPECT_EQ(shape(*f), expected) << shape(*f).debugDescription();
}

TEST_F(BookmarkFormatsTest, HTMLEdgeCases)
{
    auto f = html.bookmarksFromFile(dataPath("bookmarks/edge-cases.html"));
    ASSERT_TRUE(f);
    // Line ends inside a title become one space; inner spaces stay, outer ones go.
    Value one = Value::dictionary({{"title", Value("One    title")}, {"url", Value("http://one.example/")},
                                   {"description", Value("About one & more")}, {"visit", Value(200.0)}, {"count", Value(4)}});
    // The group holds three entries in file order, so the separator must stay between the two
    // bookmarks and the group's own description must not end up on the first of them.
    Value group = Value::dictionary({{"folder", Value("Group")}, {"group", Value(true)}, {"keyword", Value("grp")},
                                     {"description", Value("Folder  description")},
                                     {"children", Value::array({one, Value("---"), bmShape("Zero", "http://zero.example/")})}});
    // Entities are decoded in titles, in addresses and in keywords alike. The "<b>" in the last
    // title is text from entities, not a tag, and so it stays.
    Value expected = folderShape("", {
        group,
        folderShape("Not read as the bar", {}),
        Value("---"),
        Value::dictionary({{"title", Value("It's <b>")}, {"url", Value("http://ent.example/?a=1&b=\"2\"")},
                           {"keyword", Value("<k>")}}),
    });
    EXPECT_EQ(shape(*f), expected) << shape(*f).debugDescription();
    // The folder test comes first and guards the cast, which would be invalid for a plain
    // bookmark. What is checked is that the second entry did not get the bar flag.
    EXPECT_FALSE(f->objectAtIndex(1)->isFolder() && static_cast<BookmarkFolder&>(*f->objectAtIndex(1)).isToolbar());

    EXPECT_FALSE(html.bookmarksFromFile(dataPath("bookmarks/missing.html")));
    // Empty text is refused with null, just like a file that does not exist; it does not count as
    // an export with no bookmarks.
    EXPECT_FALSE(html.bookmarksFromData(""));
}

TEST_F(BookmarkFormatsTest, HTMLNestingIsBoundedSoImportsCanBeStored)
{
    std::string deep = "<!DOCTYPE NETSCAPE-Bookmark-file-1><DL><p>";
    // Opens 200 folders, one inside the other, with a single bookmark in the innermost. Read as
    // written, the tree would be 200 levels deep.
    for (int i = 0; i < 200; ++i)
        deep += "<DT><H3>f" + std::to_string(i) + "</H3><DL><p>";
    deep += "<DT><A HREF=\"http://bottom.example/\">bottom</A>";
    for (int i = 0; i < 200; ++i)
        deep += "</DL><p>";
    auto f = html.bookmarksFromData(deep);
    ASSERT_TRUE(f);
    // The imported folder is put into a property list of the kind the manager stores, next to
    // another entry, and given to the manager's own check. An import nested deeper than that check
    // allows could be shown but not loaded again.
    Value root = Value::dictionary({{"Children", Value::array({folderShape("menu", {}), f->writeNativeDictionary()})}});
    EXPECT_TRUE(BookmarkManager::validateBookmarksPropertyList(root));
    // Collects bookmarks from whatever level they ended up on, so the test does not depend on
    // where the nesting is cut.
    auto all = f->allChildBookmarks();
    ASSERT_EQ(all.size(), 1u); // the bookmark at the bottom survives the flattening
    EXPECT_EQ(all[0]->url(), "http://bottom.example/");
}

TEST_F(BookmarkFormatsTest, HTMLWriterEscapesAndReadsBackIdentically)
{
    auto root = BookmarkFolder::create();
    root->setIsRoot(true);
    auto bar = BookmarkFolder::initWithIdentifier(kBookmarksToolbarFolderIdentifier);
    bar->setTitle("Bar");
    bar->setIsToolbar(true);
    root->appendChild(bar);
    // Title, address, shortcut and description each contain characters that HTML reserves, so a
    // place where the writer forgets to escape shows up in the text or when it is read back.
    auto a = bm("Fish & <Chips>", "http://x.example/?a=1&b=\"2\"");
    a->setShortcut("f&c\"");
    a->setItemDescription("desc <with> & stuff");
    // The fraction shows how the date is written: 1.9 has to become 1, cut off and not rounded to
    // 2.
    a->setLastVisit(Date{1.9});
    bar->appendChild(a);
    bar->appendChild(Bookmark::separator());
    auto group = BookmarkFolder::bookmarkFolderWithTitle("Tabs");
    group->setIsGroup(true);
    group->setShortcut("t");
    group->setItemDescription("Morning tabs");
    root->appendChild(group);
    group->appendChild(bm("one"));
    // Taken before the smart collection is added further down, so the expected tree lacks it, as
    // the exported file should. Taking it later would make the comparison fail.
    Value written = shape(*root);
    // The file has no place for the root's own title, and the folder read back has an empty one.
    written.set("folder", Value(""));
    // Follows the first child of the root, the bar, to its first child, the "Fish" bookmark, and
    // replaces its visit of 1.9 by the 1.0 that comes back from the file.
    written.mutableDictionary()["children"].mutableArray()[0].mutableDictionary()["children"].mutableArray()[0].set(
        "visit", Value(1.0)); // whole seconds
    auto smart = BookmarkFolder::initWithIdentifier(kBookmarksTop10FolderIdentifier);
    smart->setIsSmartFolder(true);
    root->appendChild(smart);

    std::string path = homeDir() + "/export.html";
    ASSERT_TRUE(html.writeBookmarks(root, path));
    std::string text = readFile(path);
    // The bookmark lies two levels down, hence two tabs, and its description goes on a line of its
    // own at the same depth. Searching for the whole stretch also fixes the order of the
    // attributes.
    EXPECT_NE(text.find("\t\t<DT><A HREF=\"http://x.example/?a=1&amp;b=&quot;2&quot;\" LAST_VISIT=\"1\" "
                        "SHORTCUTURL=\"f&amp;c&quot;\">Fish &amp; &lt;Chips&gt;</A>\n\t\t<DD>desc &lt;with&gt; &amp; stuff\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\t<DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">Bar</H3>\n"), std::string::npos);
    EXPECT_NE(text.find("\t<DT><H3 FOLDER_GROUP=\"true\" SHORTCUTURL=\"t\">Tabs</H3>\n\t<DD>Morning tabs\n\t<DL><p>\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Top"), std::string::npos); // smart collections are not written
    // The closing text is nine characters long with its line end, so finding it nine before the
    // end means that nothing follows it.
    EXPECT_EQ(text.rfind("</DL><p>\n"), text.size() - 9);

    auto back = html.bookmarksFromFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(shape(*back), written) << shape(*back).debugDescription();

    // A folder at the path is never replaced.
    std::string dir = makeTempDir("export-dir");
    // The call has to fail and leave the folder standing; the second check would catch a writer
    // that removed it first.
    EXPECT_FALSE(html.writeBookmarks(root, dir));
    EXPECT_TRUE(FileUtil::isDirectory(dir));
}

TEST_F(BookmarkFormatsTest, SafariReadsXMLAndBinaryAlike)
{
    auto xml = safari.bookmarksFromFile(dataPath("bookmarks/safari-bookmarks.plist"));
    auto binary = safari.bookmarksFromFile(dataPath("bookmarks/safari-bookmarks.binary.plist"));
    ASSERT_TRUE(xml);
    ASSERT_TRUE(binary);
    Value groupFolder = Value::dictionary({{"folder", Value("Morning News")}, {"group", Value(true)},
                                           {"children", Value::array({bmShape("One", "http://one.example/"),
                                                                      bmShape("Two", "http://two.example/")})}});
    // Both files hold the same bookmarks, so one expected tree serves for the two. The bar and the
    // menu appear as ordinary folders under Safari's own titles.
    Value expected = folderShape("", {folderShape("BookmarksBar", {bmShape("Debian", "https://www.debian.org/"), groupFolder}),
                                      folderShape("BookmarksMenu", {bmShape("Café & Co", "http://cafe.example/")})});
    EXPECT_EQ(shape(*xml), expected) << shape(*xml).debugDescription();
    EXPECT_EQ(shape(*binary), expected);

    // A valid property list, but with nothing in it except an empty Children list. That is not
    // enough to be taken for a Safari file; the garbage file after it is not even a property list.
    writeFile(homeDir() + "/not-safari.plist", *PropertyList::toXML(Value::dictionary({{"Children", Value(Array{})}})));
    EXPECT_FALSE(safari.bookmarksFromFile(homeDir() + "/not-safari.plist"));
    writeFile(homeDir() + "/garbage.plist", "garbage");
    EXPECT_FALSE(safari.bookmarksFromFile(homeDir() + "/garbage.plist"));
}

TEST_F(BookmarkFormatsTest, SafariExportOfTheLoadedTree)
{
    auto& m = loadedManager();
    // Put in so that the export has a separator to leave out; without it the check on the menu's
    // children could pass for lack of one.
    m.bookmarkMenuFolder()->appendChild(Bookmark::separator());
    std::string path = homeDir() + "/Bookmarks.plist";
    ASSERT_TRUE(safari.writeBookmarks(m.bookmarkRoot(), path));
    auto plist = PropertyList::readFile(path);
    ASSERT_TRUE(plist);
    std::vector<std::string> titles, types;
    for (const auto& c : plist->get("Children").asArray()) {
        titles.push_back(c.get("Title").asString());
        types.push_back(c.get("WebBookmarkType").asString());
    }
    // The menu is written before the bar. After them come entries that stand for collections
    // rather than folders of bookmarks; History at index 2 is checked for its proxy type and
    // Bonjour at index 3 for its identifier.
    EXPECT_EQ(titles, (std::vector<std::string>{"BookmarksMenu", "BookmarksBar", "History", "Bonjour", "Address Book"}));
    EXPECT_EQ(types[2], "WebBookmarkTypeProxy");
    EXPECT_EQ(plist->get("Children").at(3).get("WebBookmarkIdentifier").asString(), "Bonjour Bookmark Proxy Identifier");
    const auto& leaf = plist->get("Children").at(1).get("Children").at(0);
    // The address is stored twice in an entry, and both copies have to agree.
    EXPECT_EQ(leaf.get("URIDictionary").get("").asString(), leaf.get("URLString").asString());
    for (const auto& c : plist->get("Children").at(0).get("Children").asArray())
        EXPECT_NE(c.get("WebBookmarkType").asString(), "") << "separators are left out";

    // Written in either form, the file reads back to the same tree.
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        // Writes over the file from the export above, so this also shows that an existing file at
        // the path is replaced.
        ASSERT_TRUE(safari.writeBookmarks(m.bookmarkRoot(), path, format));
        auto back = safari.bookmarksFromFile(path);
        ASSERT_TRUE(back);
        // The menu was written first, so it is the first child when the file is read back.
        auto menu = std::static_pointer_cast<BookmarkFolder>(back->objectAtIndex(0));
        std::vector<std::string> urls;
        for (const auto& b : menu->allChildBookmarks())
            urls.push_back(b->url());
        // The separators are filtered out here because the export dropped them. The two lists are
        // compared in order, so a bookmark that was moved would be noticed as well as one that was
        // lost.
        std::vector<std::string> original;
        for (const auto& b : m.bookmarkMenuFolder()->allChildBookmarks())
            if (!b->isSeparator())
                original.push_back(b->url());
        EXPECT_EQ(urls, original);
    }
}

TEST_F(BookmarkFormatsTest, OperaHotlist)
{
    auto f = opera.bookmarksFromFile(dataPath("bookmarks/hotlist.adr"));
    ASSERT_TRUE(f);
    // The description contains an equals sign of its own, and so does the address of "Top level"
    // below. The first one on a line parts name from value, and later ones belong to the value.
    Value download = Value::dictionary({{"title", Value("Download Opera")}, {"url", Value("http://www.opera.example/download/")},
                                        {"description", Value("Get the latest version = now")}, {"keyword", Value("op")}});
    // Inner closes before Opera does, so "Top level" has to land beside Opera and not inside it.
    // Trash is kept as an ordinary, empty folder.
    Value expected = folderShape("", {
        folderShape("Opera", {download, Value("---"), folderShape("Inner", {bmShape("Inside inner", "http://inner.example/")})}),
        bmShape("Top level", "http://top.example/?a=b"),
        folderShape("Trash", {}),
    });
    EXPECT_EQ(shape(*f), expected) << shape(*f).debugDescription();

    // Windows line ends read the same.
    std::string text = readFile(dataPath("bookmarks/hotlist.adr")), crlf;
    // Turns each line feed into a carriage return and line feed. A reader that left the carriage
    // return on a value would give titles and addresses that differ from the expected ones.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto windows = opera.bookmarksFromData(crlf);
    ASSERT_TRUE(windows);
    EXPECT_EQ(shape(*windows), expected);

    // A complete entry without the hotlist's heading line is refused.
    EXPECT_FALSE(opera.bookmarksFromData("#URL\n\tNAME=x\n\tURL=http://x/\n"));
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, and text holding them gives null.
    EXPECT_FALSE(opera.bookmarksFromData("opera hotlist\n\xff\xfe"));
    // The heading alone is a valid hotlist with nothing in it: the result is a folder, not null.
    EXPECT_TRUE(opera.bookmarksFromData("OPERA HOTLIST version 2.0\n"));
}

} // namespace

TEST_F(BookmarkFormatsTest, HTMLLinksInADescriptionStayInTheDescription)
{
    // A link inside a description must not start a bookmark of its own. Its tags and the image are
    // dropped and its words stay, so the text becomes "Seen on the thumbnail page, worth it", up
    // to the next entry. The second link is in lower case to show that the spelling of the tag
    // makes no difference.
    auto f = html.bookmarksFromData(
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
        "<DT><A HREF=\"http://one.example/\">One</A>\n"
        "<DD>Seen on <A HREF=\"http://thumb.example/\"><IMG SRC=\"t.png\">the thumbnail</A> page, worth it\n"
        "<DT><H3>Folder</H3>\n"
        "<DD>See <a href=\"http://also.example/\">also</a> this\n"
        "<DL><p>\n"
        "<DT><A HREF=\"http://two.example/\">Two</A>\n"
        "</DL><p>\n"
        "</DL>\n");
    ASSERT_TRUE(f);
    Value one = Value::dictionary({{"title", Value("One")}, {"url", Value("http://one.example/")},
                                   {"description", Value("Seen on the thumbnail page, worth it")}});
    // The description stands between the folder's heading and its list. Reading it must not break
    // the tie between the two, or "Two" would end up outside the folder.
    Value folder = Value::dictionary({{"folder", Value("Folder")}, {"description", Value("See also this")},
                                      {"children", Value::array({bmShape("Two", "http://two.example/")})}});
    EXPECT_EQ(shape(*f), folderShape("", {one, folder})) << shape(*f).debugDescription();
}
