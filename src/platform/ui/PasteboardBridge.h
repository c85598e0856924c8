#pragma once
// Moves pasteboards to and from the desktop: the general pasteboard to and
// from the display's clipboard, drag pasteboards into drag sources, drops into
// pasteboards.
//
// Every pasteboard type has a MIME type: the standard ones go out as
// "text/uri-list" (the URLs of all items) and "text/plain;charset=utf-8",
// so other applications understand links we give them and we understand
// theirs; our own types go out as private "application/x-orvane-..." types
// beside them, and the whole item list as one more private type, so copies and
// drags between our windows keep every item and type.
//
// Clipboard and drop reads are asynchronous: the answer comes on the main
// thread later, never at once from a nested read of our own clipboard.

#include "platform/Pasteboard.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>

namespace orvane {

class PasteboardBridge {
public:
    static constexpr const char* kItemsMimeType = "application/x-orvane-pasteboard-items";
    static constexpr const char* kURIListMimeType = "text/uri-list";
    static constexpr const char* kTextMimeType = "text/plain;charset=utf-8";

    // The MIME type that carries a pasteboard type, and back (nothing for MIME
    // types we do not read).
    static std::string mimeTypeForPasteboardType(const std::string& type);
    static std::optional<std::string> pasteboardTypeForMimeType(const std::string& mime);

    using MimeData = std::map<std::string, Data>;
    // The bytes of every MIME type the items offer.
    static MimeData mimeDataForItems(const std::vector<std::shared_ptr<PasteboardItem>>& items);
    // Items rebuilt from MIME data: our item list when it is there, else one
    // item per URI of the URI list, with the text and our private types on the first.
    static std::vector<std::shared_ptr<PasteboardItem>> itemsFromMimeData(const MimeData& data);

    // A content provider holding the items (for a drag source or the clipboard).
    static GdkContentProvider* newContentProviderForItems(const std::vector<std::shared_ptr<PasteboardItem>>& items);
    static GdkContentProvider* newContentProvider(Pasteboard& pasteboard);
    // The formats a drop target of links and pasteboard data accepts.
    static GdkContentFormats* newDropFormats();

    // Reads a clipboard or a drop into a new uniquely named pasteboard, which
    // the callback owns (and releases globally when done with it). A failed
    // read gives an empty pasteboard.
    using PasteboardCallback = std::function<void(std::shared_ptr<Pasteboard>)>;
    static void readClipboard(GdkClipboard* clipboard, PasteboardCallback done);
    static void readDrop(GdkDrop* drop, PasteboardCallback done);

    // Connects the general pasteboard with the clipboard (null: the default
    // display's): what is written to the general pasteboard is offered on the
    // clipboard once the writing call returns to the main loop; when another
    // program (or another part of ours) takes the clipboard, the general
    // pasteboard is emptied until fetchGeneralPasteboard reads the new contents.
    static void attachGeneralPasteboard(GdkClipboard* clipboard = nullptr);
    static void detachGeneralPasteboard();
    // Brings the clipboard's contents into the general pasteboard when they are
    // not already ours, then calls done on the main thread.
    static void fetchGeneralPasteboard(std::function<void(Pasteboard&)> done);
    // Offers the general pasteboard's contents on the clipboard now.
    static void publishGeneralPasteboard();
};

} // namespace orvane
