// Loading and saving large bookmark trees, keyword resolution and address
// look-ups over 100,000 bookmarks.
#include "profile/ProfilePersistence.h"
#include "bookmarks/BookmarkManager.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <benchmark/benchmark.h>
#include <glib.h>

using namespace orvane;

namespace {

// A stored tree of n bookmarks, 100 to a folder, under the menu and the bar.
Value storedTree(int n)
{
    Array folders;
    for (int f = 0; f * 100 < n; ++f) {
        Array children;
        for (int i = f * 100; i < std::min(n, (f + 1) * 100); ++i)
            children.push_back(Value::dictionary({{"Title", Value("Bookmark " + std::to_string(i))},
                                                  {"URL", Value("https://site" + std::to_string(i) + ".example/path/")},
                                                  {"Keyword", Value("k" + std::to_string(i))},
                                                  {"UUID", Value(BookmarkItem::makeUUID())}}));
        folders.push_back(Value::dictionary({{"Title", Value("Folder " + std::to_string(f))}, {"Children", Value(children)}}));
    }
    Value menu = Value::dictionary({{"Title", Value("Menu")}, {"Children", Value(folders)}});
    Value bar = Value::dictionary({{"Title", Value("Bar")}, {"FolderType", Value(4)}, {"Children", Value(Array{})}});
    return Value::dictionary({{"Title", Value("Root")}, {"FolderType", Value(2)}, {"Children", Value::array({menu, bar})}});
}

BookmarkFolderPtr builtTree(const Value& stored)
{
    BookmarkManager::startSuppressingChangeNotifications();
    auto root = BookmarkFolder::create();
    root->setIsRoot(true);
    root->readNativeDictionary(stored);
    BookmarkManager::stopSuppressingChangeNotifications();
    return root;
}

std::string scratchFile(const std::string& name)
{
    // Removed again when the benchmark ends.
    static struct Scratch {
        std::string dir;
        Scratch()
        {
            gchar* d = g_dir_make_tmp("orvane-bench-XXXXXX", nullptr);
            dir = d ? d : "";
            g_free(d);
        }
        ~Scratch() { FileUtil::removeTree(dir); }
    } scratch;
    return Paths::join(scratch.dir, name);
}

void BM_LoadBookmarks(benchmark::State& state)
{
    std::string path = scratchFile("load-" + std::to_string(state.range(0)) + ".plist");
    PropertyList::writeFile(storedTree(int(state.range(0))), path);
    for (auto _ : state) {
        auto plist = ProfilePersistence::readPropertyListAtPath(path, BookmarkManager::validateBookmarksPropertyList);
        auto root = builtTree(*plist);
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_LoadBookmarks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveBookmarks(benchmark::State& state)
{
    auto root = builtTree(storedTree(int(state.range(0))));
    std::string path = scratchFile("save-" + std::to_string(state.range(0)) + ".plist");
    for (auto _ : state) {
        bool ok = ProfilePersistence::writePropertyList(root->writeNativeDictionary(), path, true,
                                                        BookmarkManager::validateBookmarksPropertyList);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_SaveBookmarks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ResolveKeyword(benchmark::State& state)
{
    auto root = builtTree(storedTree(100000));
    for (auto _ : state) {
        auto urls = root->resolveShortcut("k99999", "some words");
        benchmark::DoNotOptimize(urls);
    }
}
BENCHMARK(BM_ResolveKeyword)->Unit(benchmark::kMillisecond);

void BM_URLLookup(benchmark::State& state)
{
    auto root = builtTree(storedTree(100000));
    BookmarkManager::URLMap map;
    for (const auto& b : root->allChildBookmarks())
        BookmarkManager::addItem(b, map, BookmarkManager::canonicalBookmarkURL(b->url()));
    int i = 0;
    for (auto _ : state) {
        auto* set = BookmarkManager::enumeratorForBookmarksInMap(
            map, BookmarkManager::canonicalBookmarkURL("HTTPS://site" + std::to_string(i++ % 100000) + ".example/path/"));
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_URLLookup);

} // namespace
