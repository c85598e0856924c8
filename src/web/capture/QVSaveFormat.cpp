/*
 * Holds the fixed choices behind saving a page: which formats are offered, their titles,
 * extensions and MIME types, and how a file name follows the title and the chosen format.
 */
#include "web/capture/QVSaveFormat.h"

#include "web/core/QVURL.h"

namespace orvane {

std::string QVSaveFormat::proposedName(const std::string& title)
{
    if (title.empty())
        return "Untitled";
    std::string name = title;
    // A '/' would be read as a directory separator in a path.
    for (char& c : name)
        if (c == '/')
            c = ':';
    return name;
}

std::string QVSaveFormat::nameForFormat(const std::string& name, Format format)
{
    std::string base = name;
    // Choosing Text turns "page.HTML" into "page.txt" but "a.pdf" into "a.pdf.txt". A dot in first
    // place does not start an extension, so ".html" becomes ".html.txt" and the base is never
    // emptied.
    if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) {
        std::string ext = asciiLower(base.substr(dot + 1));
        if (ext == "webarchive" || ext == "html" || ext == "txt")
            base.erase(dot);
    }
    return base + "." + extension(format);
}

const char* QVSaveFormat::extension(Format format)
{
    switch (format) {
    case WebArchive:
        return "webarchive";
    case PageSource:
        return "html";
    default:
        return "txt";
    }
}

const char* QVSaveFormat::mimeType(Format format)
{
    switch (format) {
    case WebArchive:
        return "application/x-webarchive";
    case PageSource:
        return "text/html";
    default:
        return "text/plain";
    }
}

const char* QVSaveFormat::title(Format format)
{
    switch (format) {
    case WebArchive:
        return "Web Archive";
    case PageSource:
        return "Page Source";
    default:
        return "Text";
    }
}

std::vector<QVSaveFormat::Format> QVSaveFormat::formats(bool frameOnly)
{
    if (frameOnly)
        return {PageSource, Text};
    return {WebArchive, PageSource, Text};
}

// The comparison is exact, so the caller must pass the scheme in lower case.
bool QVSaveFormat::refetchesSourceForScheme(const std::string& s)
{
    return s == "http" || s == "https" || s == "file" || s == "data" || s == "blob";
}

} // namespace orvane
