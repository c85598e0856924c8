/*
 * Turns the text of a hotlist file into a detached folder tree in a single pass over its lines. An
 * entry line starts a folder or bookmark, and readProperties then draws the lines that follow from
 * the same LineReader, so the main loop resumes behind them. A stack of open folders gives each
 * entry its parent, and a line starting with "-" closes the innermost one. Text that is not UTF-8
 * or lacks the marker gives null.
 */
#include "bookmarks/OperaBookmarkConverter.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/HTMLBookmarkConverter.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"

#include <glib.h>
#include <map>

namespace orvane {

namespace {

// Hands out views into the given text without copying, so the text must outlive the reader and its
// lines.
class LineReader {
public:
    explicit LineReader(std::string_view text) : mText(text) {}

    // Text ending in a line break yields one more, empty line: "a\n" gives "a" and then "". The
    // main loop ignores it, as it matches no marker.
    bool next(std::string_view& line)
    {
        if (mPos > mText.size() || (mPos == mText.size() && mEnded))
            return false;
        std::size_t end = mText.find('\n', mPos);
        if (end == std::string_view::npos) {
            end = mText.size();
            mEnded = true;
        }
        line = mText.substr(mPos, end - mPos);
        // Files written on Windows end their lines with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        mPos = end + 1;
        return true;
    }

private:
    std::string_view mText;
    std::size_t mPos = 0;
    bool mEnded = false;
};

// substr shortens the length to what is there, so a line shorter than the prefix just compares
// unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

// Properties follow an entry line up to (and including) the first line without "=".
std::map<std::string, std::string> readProperties(LineReader& lines)
{
    std::map<std::string, std::string> props;
    std::string_view line;
    while (lines.next(line)) {
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            break;
        props[trimmed(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return props;
}

// Null means the key is absent, as opposed to present but empty. The pointer is valid as long as
// props is.
const std::string* property(const std::map<std::string, std::string>& props, const char* key)
{
    auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
}

} // namespace

BookmarkFolderPtr OperaBookmarkConverter::bookmarksFromFile(const std::string& path, BookmarkImportLimits* limits) const
{
    std::string bytes;
    if (!FileUtil::readFile(path, bytes) || !g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) {
        Log::warning("Couldn't read Opera bookmark file.");
        return nullptr;
    }
    return bookmarksFromData(bytes, limits);
}

BookmarkFolderPtr OperaBookmarkConverter::bookmarksFromData(std::string_view bytes, BookmarkImportLimits* limits) const
{
    BookmarkImportLimits ignored;
    BookmarkImportLimits& counted = limits ? *limits : ignored;
    if (!g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) {
        Log::warning("Couldn't read Opera bookmark file.");
        return nullptr;
    }
    char* lower = g_utf8_strdown(bytes.data(), gssize(bytes.size()));
    // The marker may stand anywhere and in any case. The validation above refuses NUL bytes, so
    // this view, which ends at the first one, covers the whole text.
    bool recognised = lower && std::string_view(lower).find("opera hotlist") != std::string_view::npos;
    g_free(lower);
    if (!recognised) {
        Log::warning("Bookmark file not recognized as Opera Hotlist.");
        return nullptr;
    }

    auto top = BookmarkFolder::create();
    std::vector<BookmarkFolderPtr> open{top};
    int flattened = 0; // folders too deep to keep, whose content goes to their parent
    auto append = [&](const BookmarkItemPtr& item) {
        if (open.back()->count() < BookmarkManager::kMaxChildren)
            open.back()->appendChild(item);
        else
            ++counted.droppedItems;
    };
    LineReader lines(bytes);
    std::string_view line;
    while (lines.next(line)) {
        if (startsWith(line, "#FOLDER")) {
            auto props = readProperties(lines);
            // The stack includes the top folder, so a size of 90 still accepts a folder and 91
            // does not. If the parent is also full, the folder counts as dropped, not flattened.
            if (int(open.size()) > HTMLBookmarkConverter::kMaxImportNesting
                || open.back()->count() >= BookmarkManager::kMaxChildren) {
                if (open.back()->count() >= BookmarkManager::kMaxChildren)
                    ++counted.droppedItems;
                else
                    ++counted.flattenedFolders;
                // Counts refused folders whose "-" is still to come. Until then the parent neither
                // closes nor gains room, so folders nested inside are refused as well, and their
                // bookmarks go to that parent or are dropped if it is full.
                ++flattened;
                continue;
            }
            auto folder = BookmarkFolder::create();
            if (auto* name = property(props, "NAME"))
                folder->setTitle(*name);
            // Appended directly, since the test above has already ruled out a full parent.
            open.back()->appendChild(folder);
            open.push_back(folder);
        } else if (startsWith(line, "#URL")) {
            auto props = readProperties(lines);
            auto* name = property(props, "NAME");
            auto* url = property(props, "URL");
            // A missing name or address becomes an empty string; the entry is still kept.
            auto b = Bookmark::bookmarkWithTitle(name ? *name : std::string(), url ? *url : std::string());
            if (auto* description = property(props, "DESCRIPTION"))
                b->setItemDescription(*description);
            if (auto* keyword = property(props, "SHORT NAME"))
                b->setShortcut(*keyword);
            append(b);
        } else if (startsWith(line, "#SEPERATOR")) {
            append(Bookmark::separator());
        } else if (startsWith(line, "-")) {
            // Refused folders are the innermost ones, so their closing lines are used up before a
            // real folder is popped. A surplus "-" leaves the top folder open.
            if (flattened > 0)
                --flattened;
            else if (open.size() > 1)
                open.pop_back();
        }
    }
    // Folders never closed are included, as each was attached to its parent when it was opened.
    return top;
}

} // namespace orvane
