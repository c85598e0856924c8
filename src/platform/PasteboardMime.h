#pragma once
// Pasteboard items as MIME data and back, without a display: what a copy or a
// drag offers the desktop, and what a paste or a drop brings in from any other
// program (outside data: every byte may be hostile). The clipboard and drag
// side (PasteboardBridge) moves these bytes to and from GDK.
//
// Every pasteboard type has a MIME type: the standard ones go out as
// "text/uri-list" (the URLs of all items) and "text/plain;charset=utf-8",
// so other applications understand links we give them and we understand
// theirs; our own types go out as private "application/x-orvane-..." types
// beside them, and the whole item list as one more private type, so copies and
// drags between our windows keep every item and type.

#include "platform/Pasteboard.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class PasteboardMime {
public:
    static constexpr const char* kItemsMimeType = "application/x-orvane-pasteboard-items";
    static constexpr const char* kURIListMimeType = "text/uri-list";
    static constexpr const char* kTextMimeType = "text/plain;charset=utf-8";

    // The MIME type that carries a pasteboard type, and back (nothing for MIME
    // types we do not read).
    static std::string mimeTypeForPasteboardType(const std::string& type);
    static std::optional<std::string> pasteboardTypeForMimeType(const std::string& mime);
    // The readable MIME types of the link format's and bookmark drags' types.
    static std::vector<std::string> knownMimeTypes();

    using MimeData = std::map<std::string, Data>;
    // The bytes of every MIME type the items offer.
    static MimeData mimeDataForItems(const std::vector<std::shared_ptr<PasteboardItem>>& items);
    // Items rebuilt from MIME data: our item list when it is there, else one
    // item per URI of the URI list, with the text and our private types on the first.
    static std::vector<std::shared_ptr<PasteboardItem>> itemsFromMimeData(const MimeData& data);
};

} // namespace orvane
