#pragma once
// The formats of Save Page and the file names they propose.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

class QVSaveFormat {
public:
    enum Format : std::int64_t { WebArchive = 0, PageSource = 1, Text = 2 };

    // The page title with every "/" made ":", or "Untitled" without a title.
    static std::string proposedName(const std::string& title);
    // The name for a newly chosen format: a known extension ("webarchive", "html",
    // "txt", in any case) is replaced, any other kept and the new one appended.
    static std::string nameForFormat(const std::string& name, Format format);
    static const char* extension(Format format);
    static const char* mimeType(Format format);
    static const char* title(Format format); // the pop-up item
    // The formats offered, in order; a frame is never saved as a web archive.
    static std::vector<Format> formats(bool frameOnly);
    // Whether the page source is fetched again (else the document is serialised).
    static bool refetchesSourceForScheme(const std::string& lowerScheme);
};

} // namespace orvane
