#pragma once
// The link pasteboard format, added to pasteboards (see StringExtras.h for how
// the toolkit's extensions are laid out). Every drag and copy of links writes
// it and every drop and paste of links reads it.
//
// Drag sources: make a pasteboard with a unique name,
// declareURLPasteboardWithAdditionalTypes, setDataForURL (or setURLs), set the
// data of their extra types, take firstItemForWriting, release the pasteboard
// globally. Copy commands write to the general pasteboard and make no item.

#include "platform/Pasteboard.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Property list [URL strings, titles]: two arrays of strings of equal length.
constexpr const char* kWebURLsWithTitlesPboardType = "WebURLsWithTitlesPboardType";
// The first URL string.
constexpr const char* kCorePasteboardFlavorType_url = "CorePasteboardFlavorType 0x75726C20";
// The first title.
constexpr const char* kCorePasteboardFlavorType_urln = "CorePasteboardFlavorType 0x75726C6E";
// A description read as the title; never written.
constexpr const char* kCorePasteboardFlavorType_urld = "CorePasteboardFlavorType 0x75726C64";
// Serialised bookmark items of bookmark drags.
constexpr const char* kOrvaneBookmarkListPBoardType = "OrvaneBookmarkType";

class PasteboardLinks {
public:
    // Remembers the extra types with the pasteboard, then declares them followed
    // by the link format's types, with the owner. Answers the change count.
    static long declareURLPasteboardWithAdditionalTypes(Pasteboard& pb, const std::vector<std::string>& types,
                                                        PasteboardOwner* owner);
    // Writes links (nothing when there is none). Without titles the URL strings
    // serve as titles. The remembered extra types (and "OrvaneBookmarkType" when
    // it is on the pasteboard) stay declared with their data.
    static void setURLs(Pasteboard& pb, const std::vector<std::string>& urls,
                        const std::optional<std::vector<std::string>>& withTitles);
    static void setDataForURL(Pasteboard& pb, const std::string& url, const std::optional<std::string>& title);
    // Reads links from any pasteboard; both lists are always set, of equal length.
    static void getURLs(Pasteboard& pb, std::vector<std::string>& urls, std::vector<std::string>& andTitles);
    static bool containsURLData(Pasteboard& pb);
    // A new item with the data of every type of the first item (types without
    // data left out); null when there is no item.
    static std::shared_ptr<PasteboardItem> firstItemForWriting(Pasteboard& pb);

    // The string of the type with control and format characters removed and
    // spaces and tabs trimmed (URL), or with each run of them made one space and
    // trimmed (title). Nothing when the type holds no string.
    static std::optional<std::string> cleanedURLStringFromPasteboardType(Pasteboard& pb, const std::string& type);
    static std::optional<std::string> cleanedTitleStringFromPasteboardType(Pasteboard& pb, const std::string& type);

    // URL strings of the items (the file-URL type first, then the URL type);
    // only file URLs with fileURLsOnly.
    static std::vector<std::string> readURLs(Pasteboard& pb, bool fileURLsOnly);
};

} // namespace orvane
