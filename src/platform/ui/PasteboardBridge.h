#pragma once
// Moves pasteboards to and from the desktop: the general pasteboard to and
// from the display's clipboard, drag pasteboards into drag sources, drops into
// pasteboards. The bytes of each MIME type are made and read by PasteboardMime.
//
// Clipboard and drop reads are asynchronous: the answer comes on the main
// thread later, never at once from a nested read of our own clipboard.

#include "platform/Pasteboard.h"
#include "platform/PasteboardMime.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>

namespace orvane {

class PasteboardBridge : public PasteboardMime {
public:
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
