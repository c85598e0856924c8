// Reading and writing a large property list: 10,000 bookmark-like dictionaries in
// nested folders, as a big bookmarks file holds them.
#include "platform/FileUtil.h"
#include "platform/PropertyList.h"

#include <benchmark/benchmark.h>
#include <glib.h>

using namespace orvane;

namespace {

// Bookmarks are made in whole folders of 100, so a remainder is dropped: 10000 gives 100 folders,
// while 250 would give 2 folders and 200 bookmarks. The content depends only on the indexes, so
// sizes are the same from run to run.
Value makeBookmarks(int count)
{
    Array folders;
    for (int f = 0; f < count / 100; ++f) {
        Array leaves;
        for (int i = 0; i < 100; ++i) {
            // A number that runs on across folders: folder 3, item 7 is bookmark 307. It keeps
            // addresses, titles and identifiers distinct.
            int n = f * 100 + i;
            // The entry mixes strings, integers, a date and nested dictionaries so that several
            // value types are encoded. The address holds "&", which XML must escape, and the title
            // holds non-ASCII characters. Adding n to 100000000000 keeps the last group of the
            // identifier at twelve digits.
            leaves.push_back(Value::dictionary({
                {"WebBookmarkType", "WebBookmarkTypeLeaf"},
                {"WebBookmarkUUID", "6A1B2C3D-0000-4000-8000-" + std::to_string(100000000000LL + n)},
                {"URLString", "https://www.example.org/articles/" + std::to_string(n) + "?ref=bookmarks&lang=en"},
                {"URIDictionary", Value::dictionary({{"title", "Article number " + std::to_string(n) + " — café"}})},
                {"ReadingList", Value::dictionary({{"DateAdded", Date{1.6e9 + n}}, {"PreviewText", std::string(120, 'p')}})},
                {"VisitCount", n % 37},
            }));
        }
        // The leaves are moved into the folder, not copied; the next round starts with a new
        // array.
        folders.push_back(Value::dictionary({
            {"WebBookmarkType", "WebBookmarkTypeList"},
            {"Title", "Folder " + std::to_string(f)},
            {"Children", Value(std::move(leaves))},
        }));
    }
    return Value::dictionary({{"WebBookmarkFileVersion", 1}, {"Title", ""}, {"Children", Value(std::move(folders))}});
}

// Built once and shared, so the five benchmarks work on the same value and their figures can be
// compared.
const Value& bookmarks()
{
    static const Value v = makeBookmarks(10000);
    return v;
}

// Takes the size of one pass and multiplies it by the number of passes. Call it after the loop,
// when the iteration count is final.
void setBytes(benchmark::State& state, std::size_t bytes)
{
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["size_kB"] = double(bytes) / 1024.0;
}

void BM_WriteXML(benchmark::State& state)
{
    // Declared outside the loop because it is needed afterwards. The input does not change, so the
    // size from the last pass stands for the others.
    std::size_t size = 0;
    for (auto _ : state) {
        auto xml = PropertyList::toXML(bookmarks());
        size = xml->size();
        benchmark::DoNotOptimize(xml);
    }
    setBytes(state, size);
}

void BM_ReadXML(benchmark::State& state)
{
    // Encoded once before the loop, so only parsing is timed.
    std::string xml = *PropertyList::toXML(bookmarks());
    for (auto _ : state) {
        auto v = PropertyList::parse(xml);
        if (!v)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, xml.size());
}

void BM_WriteBinary(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        auto bin = PropertyList::toBinary(bookmarks());
        size = bin->size();
        benchmark::DoNotOptimize(bin);
    }
    setBytes(state, size);
}

void BM_ReadBinary(benchmark::State& state)
{
    // The reader is given no format: the same parse call as for XML receives the binary bytes.
    std::string bin = *PropertyList::toBinary(bookmarks());
    for (auto _ : state) {
        auto v = PropertyList::parse(bin);
        if (!v)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, bin.size());
}

// Saving and reloading the file as the product does: atomic write, then read.
void BM_SaveAndLoadFile(benchmark::State& state)
{
    // The library may call this function several times while it looks for an iteration count. Each
    // call has a folder of its own and removes it at the end; within a call, passes after the
    // first replace an existing file.
    gchar* dir = g_dir_make_tmp("orvane-bench-XXXXXX", nullptr);
    std::string path = std::string(dir) + "/Bookmarks.plist";
    for (auto _ : state) {
        if (!PropertyList::writeFile(bookmarks(), path))
            state.SkipWithError("write failed");
        auto v = PropertyList::readFile(path);
        benchmark::DoNotOptimize(v);
    }
    // The tree is removed before the string that names it is freed.
    FileUtil::removeTree(dir);
    g_free(dir);
}

} // namespace

BENCHMARK(BM_WriteXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndLoadFile)->Unit(benchmark::kMillisecond);
