// Loading and saving large bookmark trees, keyword resolution and address
// look-ups over 100,000 bookmarks.
#include "BenchProfile.h"
#include "profile/ProfilePersistence.h"
#include "bookmarks/BookmarkManager.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <benchmark/benchmark.h>
#include <glib.h>

using namespace orvane;

namespace {

Value storedTree(int n) { return bench::storedBookmarkTree(n); }

// Turns a stored tree into live bookmark objects, holding change notifications back so that
// reading thousands of items doesn't announce each one.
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
        // Made on the first call and shared by later ones; being static, it lasts until the
        // process exits, so files from several benchmarks sit side by side.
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
    // Written once, outside the timing. Each pass then reads and validates the file and builds the
    // live tree, as all three belong to a load.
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
    // The live tree is built once, untimed. Each pass turns it back into a dictionary, validates
    // that and writes it over the same file.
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
        // This keyword belongs to the last bookmark of the last folder, so a search in tree order
        // would pass the other 99,999 first.
        auto urls = root->resolveShortcut("k99999", "some words");
        benchmark::DoNotOptimize(urls);
    }
}
BENCHMARK(BM_ResolveKeyword)->Unit(benchmark::kMillisecond);

void BM_URLLookup(benchmark::State& state)
{
    auto root = builtTree(storedTree(100000));
    // Filled before the timing starts, with canonical addresses as keys. The look-up must
    // canonicalise its address in the same way to find them, so that cost is part of each timed
    // pass.
    BookmarkManager::URLMap map;
    for (const auto& b : root->allChildBookmarks())
        BookmarkManager::addItem(b, map, BookmarkManager::canonicalBookmarkURL(b->url()));
    // Moves to another address on each pass and wraps round, so pass 100,000 asks for site0 again
    // and every look-up names a stored bookmark.
    int i = 0;
    for (auto _ : state) {
        auto* set = BookmarkManager::enumeratorForBookmarksInMap(
            map, BookmarkManager::canonicalBookmarkURL("HTTPS://site" + std::to_string(i++ % 100000) + ".example/path/"));
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_URLLookup);

} // namespace
