// Takes the input as the reading list's "library.sqlite" and opens the library on
// it: a library it refuses says why, a damaged one is kept aside for a fresh one.
// The entries of a library it opens are shown as the sidebar shows them, their
// saved copies read, and the library changed as the sidebar changes it. Run with
// -max_len of 1 MB or more for whole libraries beyond the seeds.
#include "web/readinglist/QVReadingListRules.h"
#include "web/readinglist/QVReadingListStore.h"

#include "FuzzProfile.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

namespace {

// The saved copy the seeds' snapshot rows name, by its size and SHA-256.
constexpr const char* kSnapshotID = "6F1D2C3B-4A59-4687-9A0B-1C2D3E4F5A6B";
constexpr const char* kSnapshotBytes = "<html>saved</html>";

void show(const std::vector<Dictionary>& entries)
{
    for (const Dictionary& entry : entries) {
        (void)QVReadingListRules::titleLine(entry);
        (void)QVReadingListRules::detailLine(entry);
        (void)QVReadingListRules::toolTip(entry);
        const std::string live = QVReadingListRules::liveURL(entry);
        (void)QVReadingListRules::retryMatchesPage(entry, live);
        (void)QVReadingListRules::readerSavedLine(entry, live);
        auto state = entry.find("state");
        (void)QVReadingListRules::stateText(state == entry.end() ? std::string() : state->second.asString());
    }
    using Command = QVReadingListRules::Command;
    for (Command c : {Command::OpenSaved, Command::OpenLive, Command::ToggleRead, Command::ToggleStar, Command::Retry, Command::Delete})
        (void)QVReadingListRules::menuItemEnabled(c, entries);
    (void)QVReadingListRules::openButtonEnabled(entries);
    (void)QVReadingListRules::retryButtonEnabled(entries);
}

std::string idOf(const Dictionary& entry)
{
    auto it = entry.find("id");
    return it == entry.end() ? std::string() : it->second.asString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::startInput();
    const std::string dir = fuzz::folder() + "/ReadingList";
    fuzz::require(FileUtil::createDirectories(dir + "/Snapshots"));
    fuzz::require(FileUtil::writeFileAtomically(dir + "/library.sqlite", std::string(reinterpret_cast<const char*>(data), size)));
    fuzz::require(FileUtil::writeFileAtomically(dir + "/Snapshots/" + kSnapshotID + ".webarchive", kSnapshotBytes));

    Error error;
    auto store = QVReadingListStore::initWithDirectory(dir, &error);
    if (!store) {
        fuzz::require(!error.message.empty());
        return 0;
    }
    auto all = store->entriesMatching("", -1);
    if (all) {
        show(*all);
        for (const Dictionary& entry : *all) {
            const std::string id = idOf(entry);
            (void)store->entryWithID(id);
            if (auto archive = store->archiveForEntry(id))
                fuzz::require(!archive->empty() && archive->size() <= QVReadingListStore::kMaxSnapshotBytes);
            (void)store->setRead(true, true, id);
        }
        if (!all->empty())
            (void)store->setDeleted(true, {idOf(all->front())});
    }
    if (auto found = store->entriesMatching("saved \"page", 0))
        show(*found);

    // The sidebar's add and capture on whatever the library held.
    if (auto added = store->addURL("https://fuzz.example/page", "Page")) {
        if (auto token = store->beginCaptureForEntry(idOf(*added))) {
            const std::string bytes = kSnapshotBytes;
            QVPageCapture capture("https://fuzz.example/page", "Saved", Date{1000}, Data(bytes.begin(), bytes.end()), "saved page");
            if (store->finishCapture(&capture, *token))
                (void)store->archiveForEntry(idOf(*added));
        }
    }
    return 0;
}
