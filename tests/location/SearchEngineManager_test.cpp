/*
 * Checks how the list of search engines is loaded, repaired, edited and stored. Several tests put
 * a property list at the fixture's path, build a manager on it and compare its list in memory with
 * the file read back. Repairs made while loading reach the disk later, through the run loop, so a
 * test has to run the loop before it looks for them. Error records and the hold on load rewrites
 * are static and outlive a manager, so they are reset or released by hand.
 */
#include "location/SearchEngineManager.h"
#include "location/XMLSearchPluginParser.h"

#include "profile/ProfilePersistence.h"
#include "location/HistoryTestSupport.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/ThreadedLoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/XMLText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

Value engine(const std::string& name, const std::string& url)
{
    return Value::dictionary({{kWebSearchEngineNameKey, name}, {kWebSearchEngineURLKey, url}});
}

// The default version 2 is the number the manager writes itself, so such a file counts as current.
// Passing std::nullopt leaves the key out, which makes the file an old one whose built-in
// templates get replaced.
Value file(std::vector<Value> engines, std::optional<std::string> preferred = std::nullopt,
           std::optional<int> version = 2)
{
    Dictionary d;
    d["SearchEngineList"] = Array(engines.begin(), engines.end());
    if (preferred)
        d["PreferredSearchEngine"] = *preferred;
    if (version)
        d["BuiltInEngineSetVersion"] = *version;
    return Value(std::move(d));
}

class SearchEngineManagerTest : public ::testing::Test {
protected:
    // Write errors are recorded for the whole process, so one left by an earlier test would upset
    // checks such as errorAtPath().
    void SetUp() override
    {
        ProfilePersistence::resetForTesting();
        path = Paths::join(profileDir(), "WebSearchEngines.plist");
    }
    void writeEngines(const Value& v) { ASSERT_TRUE(PropertyList::writeFile(v, path)); }
    // A missing or unreadable file gives an empty Value, whose list has size 0, so a test can ask
    // before anything is written.
    Value saved() { return PropertyList::readFile(path).value_or(Value()); }
    std::string path;
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(SearchEngineManagerTest, MissingOrBrokenFileGivesTheDefaultSetAndSavesIt)
{
    for (bool broken : {false, true}) {
        // The second pass replaces the file saved by the first with one whose engine list is
        // empty, which must lead to the defaults too.
        if (broken)
            writeFile(path, "<plist><dict><key>SearchEngineList</key><array/></dict></plist>");
        SearchEngineManager m(path);
        ASSERT_FALSE(m.installedSearchEngines().empty());
        EXPECT_EQ(m.preferredSearchEngine(), "Google");
        EXPECT_EQ(m.installedSearchEngineNames().front(), "Google");
        // Written a moment later, not while the first window is being made.
        EXPECT_EQ(saved().get("SearchEngineList").size(), 0u);
        // isSaveRetryScheduled() also covers the delayed write after loading and turns false once
        // that is done, so it is the signal to wait for.
        ASSERT_TRUE(RunLoop::runUntil([&] { return !m.isSaveRetryScheduled(); }, 10));
        EXPECT_EQ(saved().get("BuiltInEngineSetVersion").asInteger(), 2);
        EXPECT_EQ(saved().get("SearchEngineList").size(), m.installedSearchEngines().size());
    }
}

TEST_F(SearchEngineManagerTest, AHeldRewriteWaitsForItsReleaseOrTheManagersEnd)
{
    SearchEngineManager::holdLoadRewrites();
    {
        SearchEngineManager m(path);
        RunLoop::runFor(2.5);
        EXPECT_EQ(saved().get("SearchEngineList").size(), 0u) << "written while held";
        EXPECT_TRUE(m.isSaveRetryScheduled());
        SearchEngineManager::releaseLoadRewrites();
        EXPECT_EQ(saved().get("SearchEngineList").size(), 0u) << "the usual delay still applies";
        ASSERT_TRUE(RunLoop::runUntil([&] { return !m.isSaveRetryScheduled(); }, 10));
        EXPECT_EQ(saved().get("SearchEngineList").size(), m.installedSearchEngines().size());
    }
    FileUtil::removeFile(path);
    SearchEngineManager::holdLoadRewrites();
    {
        // The manager is destroyed at the closing brace, while the hold is still on. No loop runs
        // between the release and the read of the file, so the content must come from the
        // manager's destruction.
        SearchEngineManager m(path);
        EXPECT_TRUE(m.isSaveRetryScheduled());
    }
    SearchEngineManager::releaseLoadRewrites();
    EXPECT_GT(saved().get("SearchEngineList").size(), 0u) << "a manager going while held writes what it owed";
}

TEST_F(SearchEngineManagerTest, DuplicatesDroppedUnknownPreferredReplacedAndRewritten)
{
    // Of two engines with one name the first is kept, so A has the address of its first entry.
    // Gone names no engine in the list, so A, now the first, becomes preferred.
    writeEngines(file({engine("A", "https://a/?q=%s"), engine("B", "https://b/?q=%s"), engine("A", "https://a2/?q=%s")},
                      std::string("Gone")));
    SearchEngineManager m(path);
    EXPECT_EQ(m.installedSearchEngineNames(), (Names{"A", "B"}));
    EXPECT_EQ(m.installedSearchEngines()[0].get(kWebSearchEngineURLKey).asString(), "https://a/?q=%s");
    EXPECT_EQ(m.preferredSearchEngine(), "A");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !m.isSaveRetryScheduled(); }, 10));
    EXPECT_EQ(saved().get("SearchEngineList").size(), 2u);
    EXPECT_EQ(saved().get("PreferredSearchEngine").asString(), "A");
}

TEST_F(SearchEngineManagerTest, CurrentCleanFileIsNotRewritten)
{
    // The version decides: an http Google address in a file marked 2 stays as it is, while the
    // next test has such addresses replaced when the version is absent.
    writeEngines(file({engine("A", "http://www.google.com/search?q=%s")}, std::string("A")));
    SearchEngineManager m(path);
    EXPECT_FALSE(FileUtil::fileExists(path + ".bak"));
    EXPECT_EQ(m.installedSearchEngines()[0].get(kWebSearchEngineURLKey).asString(), "http://www.google.com/search?q=%s");
}

TEST_F(SearchEngineManagerTest, OldFilesGetTheNewBuiltInTemplates)
{
    // The web search loses its sourceid parameter, the image search moves to the www host with
    // tbm=isch, and the site search keeps its site:%d part. All three change to https, while the
    // template on another host must come through unchanged.
    writeEngines(file({engine("Web", "http://www.google.com/search?q=%s&sourceid=mozilla2&ie=utf-8&oe=utf-8"),
                       engine("Images", "http://images.google.com/images?q=%s"),
                       engine("Site", "http://www.google.com/search?q=%s site:%d"),
                       engine("Custom", "http://search.example/?q=%s")},
                      std::string("Web"), std::nullopt));
    SearchEngineManager m(path);
    auto urls = [&] {
        Names out;
        for (auto& e : m.installedSearchEngines())
            out.push_back(e.get(kWebSearchEngineURLKey).asString());
        return out;
    };
    EXPECT_EQ(urls(), (Names{"https://www.google.com/search?q=%s&ie=utf-8&oe=utf-8",
                             "https://www.google.com/search?tbm=isch&ie=UTF-8&oe=UTF-8&q=%s",
                             "https://www.google.com/search?ie=UTF-8&oe=UTF-8&q=%s site:%d", "http://search.example/?q=%s"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !m.isSaveRetryScheduled(); }, 10));
    // The version is saved along with the new templates, or the next load would take the file for
    // an old one again.
    EXPECT_EQ(saved().get("BuiltInEngineSetVersion").asInteger(), 2);
    EXPECT_EQ(saved().get("SearchEngineList").at(0).get(kWebSearchEngineURLKey).asString(),
              "https://www.google.com/search?q=%s&ie=utf-8&oe=utf-8");
}

TEST_F(SearchEngineManagerTest, EditsKeepTheListAndPreferredEngineConsistent)
{
    writeEngines(file({engine("E0", "https://0/%s"), engine("E1", "https://1/%s"), engine("E2", "https://2/%s"),
                       engine("E3", "https://3/%s")},
                      std::string("E1")));
    SearchEngineManager m(path);
    NotificationRecorder changes{kInstalledSearchEnginesDidChangeNotification};

    // The destination counts positions before the move: 3 is where E3 stands, so E0 and E1 land in
    // front of it in their own order.
    m.moveSearchEnginesAtIndexes({0, 1}, 3);
    EXPECT_EQ(m.installedSearchEngineNames(), (Names{"E2", "E0", "E1", "E3"}));
    m.moveSearchEnginesAtIndexes({3}, 0);
    EXPECT_EQ(m.installedSearchEngineNames(), (Names{"E3", "E2", "E0", "E1"}));
    m.moveSearchEnginesAtIndexes({0}, 5); // out of bounds: nothing
    // Index 1 is E2, and destination 4 equals the size of the list, which is allowed and means the
    // end.
    m.moveSearchEnginesAtIndexes({1, 9}, 4); // the bad index is skipped
    EXPECT_EQ(m.installedSearchEngineNames(), (Names{"E3", "E0", "E1", "E2"}));

    m.renameSearchEngineAtIndex(2, "Renamed"); // the preferred one
    EXPECT_EQ(m.preferredSearchEngine(), "Renamed");
    m.renameSearchEngineAtIndex(7, "Nope");
    m.renameSearchEngineAtIndex(0, "");

    m.removeSearchEnginesAtIndexes({0, 1, 2, 3}); // all: refused
    m.removeSearchEngineAtIndex(2);               // the preferred one
    EXPECT_EQ(m.installedSearchEngineNames(), (Names{"E3", "E0", "E2"}));
    EXPECT_EQ(m.preferredSearchEngine(), "E3");
    m.removeSearchEnginesAtIndexes({0, 8});
    EXPECT_EQ(m.installedSearchEngineNames(), (Names{"E0", "E2"}));
    // Three moves, one rename and two removals took effect. The four calls that changed nothing,
    // one move, two renames and the removal of all engines, posted nothing.
    EXPECT_EQ(changes.items.size(), 6u);
    // No loop has run between the edits and this read, so edits are written directly, without the
    // delay used after loading.
    EXPECT_EQ(saved().get("SearchEngineList").size(), 2u);

    m.setPreferredSearchEngine("E2");
    m.setPreferredSearchEngine("E2");
    EXPECT_EQ(changes.items.size(), 7u);
    EXPECT_EQ(saved().get("PreferredSearchEngine").asString(), "E2");

    m.revertToDefaultSearchEngines();
    EXPECT_EQ(m.preferredSearchEngine(), "Google");
}

TEST_F(SearchEngineManagerTest, NamesAreMadeUnique)
{
    writeEngines(file({engine("Find", "https://f/%s")}, std::string("Find")));
    SearchEngineManager m(path);
    // The plugin address stays tied to the engine under its adjusted name, Find (2). The engine
    // added next has none, and its search template does not count as one.
    m.addSearchEngineWithName("Find", "https://g/%s", "https://g/os.xml");
    m.addSearchEngineWithName("Find", "https://h/%s");
    EXPECT_EQ(m.installedSearchEngineNames(), (Names{"Find", "Find (2)", "Find (3)"}));
    EXPECT_EQ(m.uniqueNameForEngine("Other"), "Other");
    ASSERT_TRUE(m.searchEngineFromPluginURL("https://g/os.xml"));
    EXPECT_EQ(m.searchEngineFromPluginURL("https://g/os.xml")->get(kWebSearchEngineNameKey).asString(), "Find (2)");
    EXPECT_FALSE(m.hasSearchEngineFromPluginURL("https://h/"));
}

TEST_F(SearchEngineManagerTest, SearchURLsFillTheTemplateByPlainReplacement)
{
    struct Case {
        const char* tmpl;
        const char* text;
        const char* host;
        const char* url;
    };
    // In the third case %n, %x and a lone % stay put, where a printf call would act on them. The
    // text %s%d is escaped to %25s%25d, so no placeholder can match inside it, and the %s after
    // the lone % is filled like the last one.
    for (Case c : {Case{"https://s/?q=%s", "a b&c=d", "", "https://s/?q=a%20b%26c%3Dd"},
                   Case{"https://s/?q=%s site:%d", "x", "page.example", "https://s/?q=x site:page.example"},
                   Case{"https://s/%n%x%%s?q=%s", "%s%d", "", "https://s/%n%x%%25s%25d?q=%25s%25d"}}) {
        EXPECT_EQ(SearchEngineManager::searchURLFromTemplate(c.tmpl, c.text, c.host), c.url) << c.tmpl;
    }
    SearchEngineManager m(path);
    EXPECT_EQ(m.preferredSearchURLForText("orvane"), "https://www.google.com/search?q=orvane&ie=utf-8&oe=utf-8");
}

TEST_F(SearchEngineManagerTest, FailedSaveIsRetried)
{
    // The folder does not exist yet, so the explicit save fails and records an error. Once mkdir
    // has made it, the scheduled retry writes the file and clears the error for that path.
    std::string dir = Paths::join(makeTempDir("engines"), "not-yet");
    SearchEngineManager m(Paths::join(dir, "WebSearchEngines.plist"));
    EXPECT_TRUE(m.isSaveRetryScheduled());
    EXPECT_FALSE(m.saveSearchEngines());
    EXPECT_TRUE(ProfilePersistence::hasErrors());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return FileUtil::isRegularFile(m.path()); },
                                  SearchEngineManager::kSaveRetryInterval + 3));
    EXPECT_FALSE(m.isSaveRetryScheduled());
    EXPECT_FALSE(ProfilePersistence::errorAtPath(m.path()));
}

TEST_F(SearchEngineManagerTest, InstallsAdvertisedPlugins)
{
    std::string xml = readFile(dataPath("location/opensearch-encyclopedia.xml"));
    // The install blocks the main thread while it fetches: the server answers from its own.
    ThreadedLoopbackServer server([&](LoopbackServer& s) { s.handle("/os.xml", HttpResponse{200, {}, xml, kOpenSearchMIMEType}); });
    SearchEngineManager m(path);
    size_t before = m.installedSearchEngines().size();

    Error error;
    Value wrongType = Value::dictionary({{kWebSearchPluginNameKey, Value("W")}, {kWebSearchPluginURLKey, Value(server.url("/os.xml"))},
                                         {kWebSearchPluginMIMETypeKey, Value("text/xml")}});
    EXPECT_FALSE(m.addSearchEngineFromPlugin(wrongType, &error));
    EXPECT_EQ(error.code, 2);
    Value plugin = Value::dictionary({{kWebSearchPluginNameKey, Value("W")}, {kWebSearchPluginURLKey, Value(server.url("/os.xml"))},
                                      {kWebSearchPluginMIMETypeKey, Value(kOpenSearchMIMEType)}});
    EXPECT_TRUE(m.addSearchEngineFromPlugin(plugin, &error));
    // Installing one plugin twice adds two engines. Their name comes from the fetched description,
    // not from the advertised W, and the second gets a suffix.
    EXPECT_TRUE(m.addSearchEngineFromPlugin(plugin, &error));
    ASSERT_EQ(m.installedSearchEngines().size(), before + 2);
    EXPECT_EQ(m.installedSearchEngineNames().back(), "Wikipedia (en) (2)");
    EXPECT_TRUE(m.hasSearchEngineFromPluginURL(server.url("/os.xml")));

    // A local description only for a local page.
    std::string local = "file://" + writeFile(makeTempDir("os") + "/os.xml", xml);
    // The third argument is the address of the page offering the plugin. The same file address is
    // refused for a page from the server and accepted for a file page.
    Value localPlugin = Value::dictionary({{kWebSearchPluginURLKey, Value(local)}, {kWebSearchPluginMIMETypeKey, Value(kOpenSearchMIMEType)}});
    EXPECT_FALSE(m.addSearchEngineFromPlugin(localPlugin, &error, server.url("/page.html")));
    EXPECT_EQ(error.code, 1);
    EXPECT_TRUE(m.addSearchEngineFromPlugin(localPlugin, &error, "file:///home/u/page.html"));
}

TEST_F(SearchEngineManagerTest, NamesWithCharactersXMLCannotHoldReadBackAfterARestart)
{
    const auto characters = charactersXMLCannotHold();
    Names expected;
    {
        SearchEngineManager m(path);
        expected = m.installedSearchEngineNames();
        for (std::size_t i = 0; i < characters.size(); ++i) {
            // The number keeps the names distinct once their odd character is replaced; otherwise
            // they would read alike and get suffixes such as (2).
            m.addSearchEngineWithName("n" + characters[i] + std::to_string(i), "https://s" + std::to_string(i) + "/%s");
            expected.push_back("n" + kReplacementCharacter + std::to_string(i));
        }
        ASSERT_TRUE(m.saveSearchEngines());
    }
    SearchEngineManager reread(path);
    EXPECT_FALSE(ProfilePersistence::errorAtPath(path));
    EXPECT_EQ(reread.installedSearchEngineNames(), expected);
}
