// Feeds arbitrary bytes as the MIME data of a paste or a drop from another
// program: records "<MIME type>\n<bytes>" separated by "\n\x1e\n". The items
// rebuilt from them are read as links the way drops and pastes read them, and
// what our own windows would offer of those items reads back as the same items.
#include "platform/PasteboardMime.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/URLExtras.h"

#include "FuzzProfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace orvane;
using orvane::fuzz::require;

namespace {

constexpr std::string_view kSeparator = "\n\x1e\n";

PasteboardMime::MimeData mimeData(std::string_view input)
{
    PasteboardMime::MimeData out;
    while (!input.empty()) {
        std::size_t end = input.find(kSeparator);
        std::string_view record = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + kSeparator.size());
        std::size_t line = record.find('\n');
        std::string_view mime = record.substr(0, line);
        std::string_view bytes = line == std::string_view::npos ? std::string_view() : record.substr(line + 1);
        out[std::string(mime)] = Data(bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<std::string> sortedTypes(const PasteboardItem& item)
{
    std::vector<std::string> types = item.types();
    std::sort(types.begin(), types.end());
    return types;
}

// The same items with the same data by type (the list keeps an item's types by
// name, not in the order they were added).
bool sameItems(const std::vector<std::shared_ptr<PasteboardItem>>& a, const std::vector<std::shared_ptr<PasteboardItem>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (sortedTypes(*a[i]) != sortedTypes(*b[i]))
            return false;
        for (const std::string& type : a[i]->types())
            if (a[i]->dataForType(type) != b[i]->dataForType(type))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto items = PasteboardMime::itemsFromMimeData(mimeData({reinterpret_cast<const char*>(data), size}));

    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->writeObjects(items);
    for (bool fileURLsOnly : {false, true})
        for (const std::string& url : PasteboardLinks::readURLs(*pb, fileURLsOnly))
            require(URLUtils::isValidURLString(url) && (!fileURLsOnly || URLUtils::pathOfFileURL(url)));
    std::vector<std::string> urls, titles;
    PasteboardLinks::getURLs(*pb, urls, titles);
    require(urls.size() == titles.size());
    (void)PasteboardLinks::containsURLData(*pb);
    (void)PasteboardLinks::cleanedURLStringFromPasteboardType(*pb, kPasteboardTypeString);
    (void)PasteboardLinks::cleanedTitleStringFromPasteboardType(*pb, kPasteboardTypeString);
    pb->releaseGlobally();

    // Between our own windows every item and type comes through.
    if (!items.empty())
        require(sameItems(items, PasteboardMime::itemsFromMimeData(PasteboardMime::mimeDataForItems(items))));
    return 0;
}
