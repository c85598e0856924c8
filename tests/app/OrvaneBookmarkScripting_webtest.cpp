// Bookmark scripting against the running program: `gdbus call` on its private
// session bus lists, inserts, renames and deletes bookmarks and collections,
// and meets the errors of smart collections, wrong types, unknown properties
// and bad indexes; the edits are saved at quit.

#include "app/GdbusCall.h"
#include "app/OrvaneProcess.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Object path of the bookmarks root. The built-in folders used below hang directly under it by
// name.
constexpr const char* kBase = "/org/orvane/Orvane/Bookmarks";

TEST(OrvaneBookmarkScripting, ListInsertRenameDeleteAndErrorsWithGdbus)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/start", {200, {}, "<title>Start</title><body>Start</body>"});
    // The bus is declared before the program that uses it, so it is destroyed after it.
    SessionBus bus;
    OrvaneProcess orvane(bus, {server.url("/start")}, {{"ORVANE_TEST_ALERT_ANSWERS", "QuitConfirmation=1000"}});
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + server.url("/start")));
    const std::string collections = std::string(kBase);
    // Interface prefixes, to which a method name is added for each call. A folder answers to both
    // the folder and the item interface, as top10Folder does in the error table.
    const std::string C = "org.orvane.Orvane.BookmarkCollections.";
    const std::string F = "org.orvane.Orvane.BookmarkFolder.";
    const std::string I = "org.orvane.Orvane.BookmarkItem.";

    CallResult list;
    // The page being loaded does not prove that the bookmark objects answer yet, so List is
    // repeated for up to 30 seconds. The last reply is kept for the failure message.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        list = gdbus(bus, collections, C + "List");
        return list.ok;
    }, 30)) << list.err;

    // A new collection goes after every other, holding a new bookmark.
    auto made = gdbus(bus, collections, C + "Insert", {"folder", "{'title': <'Projects'>}", "-1"});
    ASSERT_TRUE(made.ok) << made.err;
    std::string projects = objectPath(made.out);
    list = gdbus(bus, collections, C + "List");
    // The closing bracket right after the path shows that the new collection is the last element,
    // not merely present.
    EXPECT_NE(list.out.find(projects + "'],)"), std::string::npos) << list.out;
    auto mark = gdbus(bus, projects, F + "Insert",
                      {"childBookmarks", "bookmark", "{'title': <'Notes'>, 'address': <'http://notes.example/'>}", "-1"});
    ASSERT_TRUE(mark.ok) << mark.err;
    std::string notes = objectPath(mark.out);
    EXPECT_EQ(gdbus(bus, projects, F + "List", {"children"}).out, "([objectpath '" + notes + "'],)");
    // Index 0 puts the separator before the bookmark, and the later index checks depend on this
    // order.
    auto separator = gdbus(bus, projects, F + "Insert", {"children", "separator", "{}", "0"});
    EXPECT_TRUE(separator.ok) << separator.err;
    // After the separator comes the bookmark: bookmark element 1.
    auto children = objectPaths(gdbus(bus, projects, F + "List", {"children"}).out);
    ASSERT_EQ(children.size(), 2u) << separator.out;
    EXPECT_EQ(children[1], notes);
    auto relative = gdbus(bus, projects, F + "Relative", {"childFolders", "before", "children", notes});
    // An empty array has no element to show its type, so gdbus prints the type in front of it.
    EXPECT_EQ(relative.out, "(@au [],)") << relative.err;
    // The ends are named among all children, but the result counts within childBookmarks. The
    // separator counts there too, which gives 0 and 1 and makes Notes number 1.
    auto range = gdbus(bus, projects, F + "Range", {"childBookmarks", "children", children[0], "children", notes});
    EXPECT_EQ(range.out, "([uint32 0, 1],)") << range.err;

    // Rename and read back; only the four properties can be set.
    EXPECT_TRUE(gdbus(bus, notes, I + "Rename", {"Notes 2"}).ok);
    auto props = gdbus(bus, notes, I + "GetProperties");
    EXPECT_NE(props.out.find("'title': <'Notes 2'>"), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("'address': <'http://notes.example/'>"), std::string::npos) << props.out;
    auto named = gdbus(bus, notes, I + "Specifier");
    // The specifier uses the current title, so it has to be read after the rename.
    EXPECT_EQ(named.out, "('name', 'childBookmarks', 'Notes 2', objectpath '" + projects + "')");

    struct ErrorCase { std::string path, method; std::vector<std::string> args; std::string error, message; };
    // The rows run in order against the same live bookmarks, so a row that succeeded by mistake
    // would disturb those after it. Projects has no child folders, which makes index 0 invalid in
    // the Remove row.
    const ErrorCase errors[] = {
        {collections + "/top10Folder", F + "Insert", {"childBookmarks", "bookmark", "{'title': <'x'>}", "-1"},
         "CantHandleCommand", "Can't modify contents of smart folder 'Top Ten'."},
        {collections + "/addressBookFolder", F + "Insert", {"children", "bookmark", "{}", "0"},
         "CantHandleCommand", "Can't modify contents of smart folder 'Address Book'."},
        {collections + "/top10Folder", I + "Rename", {"Mine"},
         "CantHandleCommand", "Can't modify properties of special folder 'Top Ten'."},
        {notes, I + "SetProperties", {"{'title': <42>, 'keyword': <'sp'>}"},
         "WrongType", "A bookmark item's integer can't be that type."},
        {notes, I + "SetProperties", {"{'UUID': <'00000000-0000-0000-0000-000000000000'>}"},
         "NoSuchProperty", "A bookmark item has no property 'UUID' that a script can set."},
        {projects, F + "Remove", {"childFolders", "0"}, "InvalidIndex", "Invalid index."},
        {projects, F + "Range", {"children", "", "/", "", "/"}, "NoSuchObject", "The specifier names no elements."},
    };
    for (const auto& e : errors) {
        auto r = gdbus(bus, e.path, e.method, e.args);
        EXPECT_FALSE(r.ok) << e.method;
        // Both the error name and its text are looked for, because a script can act on the name
        // while a person reads the text.
        EXPECT_NE(r.err.find("org.orvane.Orvane.Bookmarks.Error." + e.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(e.message), std::string::npos) << r.err;
    }
    // The keyword of the call that failed on its title was still set.
    EXPECT_NE(gdbus(bus, notes, I + "GetProperties").out.find("'keyword': <'sp'>"), std::string::npos);

    // Delete the bookmark, then check what is saved at quit.
    EXPECT_TRUE(gdbus(bus, projects, F + "Remove", {"childBookmarks", "1"}).ok);
    EXPECT_EQ(gdbus(bus, projects, F + "List", {"childBookmarks"}).out.find("Notes"), std::string::npos);
    // The object path stops answering once its bookmark is deleted.
    EXPECT_FALSE(gdbus(bus, notes, I + "GetProperties").ok);
    ASSERT_TRUE(bus.activate("quit"));
    // The file is read only after the process has ended, because the edits are written at quit;
    // reading earlier could find the old contents.
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    std::string saved = readFile(profileDir() + "/bookmarks.plist");
    EXPECT_NE(saved.find("<string>Projects</string>"), std::string::npos);
    // The address is searched for rather than the title, which was changed on the way.
    EXPECT_EQ(saved.find("notes.example"), std::string::npos);
}

} // namespace
