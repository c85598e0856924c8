/*
 * Turns an HTML bookmark file into a detached folder tree and writes such a tree back out as HTML.
 * On import, libxml2 sends its start, end and text events to a Reader, which holds one unfinished
 * element at a time and stores it once the next structural tag, its own end tag or the end of
 * input closes it. A stack of open lists decides which folder receives each entry. On export, a
 * Writer walks the folders recursively and remembers the first failed write, so the result is
 * checked once at the end.
 */
#include "bookmarks/HTMLBookmarkConverter.h"

#include "bookmarks/BookmarkManager.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "toolkit/StringExtras.h"

#include <cstdio>
#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <map>

namespace orvane {

namespace {

bool isTag(const xmlChar* name, const char* tag) { return xmlStrcasecmp(name, BAD_CAST tag) == 0; }

// Reads the parser's tokens in document order and rebuilds the folder tree from
// them, whatever tree the parser's own error recovery would have made: a <H3>
// names a folder whose entries are the next <DL>; <A> is a bookmark; <DD> text
// (links in it included) describes the entry just before it; <HR> is a separator.
class Reader {
public:
    // The top folder stays at the bottom of mStack for good, because end() pops only while more
    // than one entry is left; mStack.back() is therefore valid everywhere. The limits are held by
    // reference and must outlive the reader.
    Reader(BookmarkFolderPtr top, BookmarkImportLimits& limits) : mLimits(limits) { mStack.push_back(std::move(top)); }

    void start(const xmlChar* name, const xmlChar** attrs)
    {
        if (isTag(name, "script") || isTag(name, "style")) {
            // Returns before finishPending(), so a script inside a title hides its own text but
            // does not end the title.
            ++mIgnoreText;
            return;
        }
        bool structural = isTag(name, "dt") || isTag(name, "dd") || isTag(name, "dl") || isTag(name, "h3")
            || isTag(name, "a") || isTag(name, "hr");
        // Other tags leave the unfinished element alone, so "<A>My <B>page</B></A>" still collects
        // the title "My page".
        if (!structural)
            return;
        // Only the <A> of a <DT> is a bookmark: one in a description (a thumbnail
        // link, say) is part of the description's text.
        if (mMode == Mode::Description && isTag(name, "a"))
            return;
        // Must come before any branch changes state: an unclosed title is stored here with its own
        // mAttributes. For "<H3>News<DL>" this creates the folder and sets mPendingFolder, which
        // the <DL> branch then opens.
        finishPending();
        if (isTag(name, "h3")) {
            mPendingFolder = nullptr;
            mMode = Mode::FolderTitle;
            mAttributes = attributes(attrs);
        } else if (isTag(name, "a")) {
            mPendingFolder = nullptr;
            mMode = Mode::BookmarkTitle;
            mAttributes = attributes(attrs);
        } else if (isTag(name, "dd")) {
            // mLastItem and mPendingFolder are both kept: the first receives this text, and the
            // second lets a <DL> inside or after the description still open the folder.
            mMode = Mode::Description;
        } else if (isTag(name, "hr")) {
            mPendingFolder = nullptr;
            mLastItem = nullptr;
            append(Bookmark::separator());
        } else if (isTag(name, "dt")) {
            mPendingFolder = nullptr;
            mLastItem = nullptr;
        } else if (isTag(name, "dl")) {
            // The list of the folder just named, or a list of no folder whose
            // entries stay where they are. Too deep a folder's list is flattened.
            mStack.push_back(mPendingFolder ? mPendingFolder : mStack.back());
            // The push above happens even without a pending folder, so that the matching </DL>
            // removes this entry and not the one of the enclosing list.
            mPendingFolder = nullptr;
            mLastItem = nullptr;
        }
    }

    void end(const xmlChar* name)
    {
        if (isTag(name, "script") || isTag(name, "style")) {
            if (mIgnoreText > 0)
                --mIgnoreText;
            return;
        }
        // An end tag counts only when it matches the element being read; the </A> of a link inside
        // a description must not cut that description short.
        if (isTag(name, "a") || isTag(name, "h3") || isTag(name, "dd")) {
            if (modeEndsWith(name))
                finishPending();
        } else if (isTag(name, "dl")) {
            finishPending();
            mPendingFolder = nullptr;
            mLastItem = nullptr;
            // A surplus </DL> leaves the top folder in place, and later entries go there.
            if (mStack.size() > 1)
                mStack.pop_back();
        }
    }

    // The parser may deliver one title in several pieces, so they are joined here and cleaned only
    // in finishPending(). Text outside a title or description, such as the page heading, is
    // discarded.
    void text(const xmlChar* chars, int len)
    {
        if (mIgnoreText || mMode == Mode::None)
            return;
        mText.append(reinterpret_cast<const char*>(chars), std::size_t(len));
    }

    // Stores an element that is still unfinished when the input ends; call it after the last
    // parser event.
    void finish() { finishPending(); }

private:
    enum class Mode { None, FolderTitle, BookmarkTitle, Description };

    bool modeEndsWith(const xmlChar* name) const
    {
        return (mMode == Mode::BookmarkTitle && isTag(name, "a")) || (mMode == Mode::FolderTitle && isTag(name, "h3"))
            || (mMode == Mode::Description && isTag(name, "dd"));
    }

    static std::map<std::string, std::string> attributes(const xmlChar** attrs)
    {
        std::map<std::string, std::string> out;
        // The parser passes names and values alternately, ending with a null name, or a null array
        // when the tag has none. An attribute without a value has a null value and is stored as an
        // empty string.
        for (int i = 0; attrs && attrs[i]; i += 2) {
            // Names are lowercased so that lookups such as attribute("href") also find HREF.
            char* lower = g_ascii_strdown(reinterpret_cast<const char*>(attrs[i]), -1);
            out[lower] = attrs[i + 1] ? reinterpret_cast<const char*>(attrs[i + 1]) : "";
            g_free(lower);
        }
        return out;
    }

    const std::string* attribute(const char* name) const
    {
        // The pointer refers into mAttributes and lasts until the next <H3> or <A> replaces the
        // map.
        auto it = mAttributes.find(name);
        return it == mAttributes.end() ? nullptr : &it->second;
    }

    long long integerAttribute(const char* name) const
    {
        auto* v = attribute(name);
        // A missing attribute and one that does not start with a number both give 0, which the
        // callers' "> 0" tests treat as not given.
        return v ? g_ascii_strtoll(v->c_str(), nullptr, 10) : 0;
    }

    static std::string cleaned(const std::string& s) { return HTMLBookmarkConverter::cleanedStringFromHTMLBookmarkImport(s); }

    void finishPending()
    {
        // Mode and text are taken and reset before anything is stored, so a second call for the
        // same element, say from </A> and then the next <DT>, does nothing.
        Mode mode = mMode;
        mMode = Mode::None;
        std::string text = std::move(mText);
        mText.clear();
        switch (mode) {
        case Mode::None:
            return;
        case Mode::FolderTitle:
            finishFolder(cleaned(text));
            return;
        case Mode::BookmarkTitle:
            finishBookmark(cleaned(text));
            return;
        case Mode::Description:
            if (mLastItem) {
                std::string description = cleaned(text);
                if (!description.empty())
                    mLastItem->setItemDescription(description);
            }
            // One description per item: a second <DD> finds no item and its text is dropped.
            mLastItem = nullptr;
            return;
        }
    }

    void finishFolder(const std::string& title)
    {
        // The stack counts open lists, including those without a folder of their own. A size of 90
        // still accepts a folder, 91 does not.
        if (int(mStack.size()) > HTMLBookmarkConverter::kMaxImportNesting) {
            // Too deep to store: its entries go to the enclosing folder.
            ++mLimits.flattenedFolders;
            // With both pointers cleared, the folder's <DD> is dropped and its <DL> pushes the
            // enclosing folder again, which is how the entries move up.
            mLastItem = nullptr;
            mPendingFolder = nullptr;
            return;
        }
        auto folder = BookmarkFolder::bookmarkFolderWithTitle(title);
        if (auto* keyword = attribute("shortcuturl"))
            folder->setShortcut(cleaned(*keyword));
        if (auto* group = attribute("folder_group"); group && g_ascii_strcasecmp(group->c_str(), "true") == 0)
            folder->setIsGroup(true);
        // When the enclosing folder is full, mPendingFolder is still null from start(). The list
        // of the refused folder then opens the same full folder, and its entries are dropped and
        // counted one by one.
        if (!append(folder))
            return;
        mPendingFolder = folder;
        mLastItem = folder;
    }

    void finishBookmark(const std::string& title)
    {
        mLastItem = nullptr;
        auto* href = attribute("href");
        // An <A> without an address becomes a separator if its title is empty; with a title it is
        // skipped.
        if (!href) {
            if (title.empty())
                append(Bookmark::separator());
            return;
        }
        std::string url = cleaned(*href);
        // These entries are left out without being counted in mLimits. Since mLastItem is already
        // null, a description after them is dropped too.
        if (g_str_has_prefix(url.c_str(), "place:"))
            return;
        auto b = Bookmark::bookmarkWithTitle(title, url);
        if (auto* keyword = attribute("shortcuturl"))
            b->setShortcut(cleaned(*keyword));
        // Both spellings are accepted; the underscore form is the one Writer produces.
        long long visit = integerAttribute("last-visit");
        if (visit <= 0)
            visit = integerAttribute("last_visit");
        if (visit > 0)
            b->setLastVisit(Date{double(visit)});
        long long count = integerAttribute("visitation_count");
        // Clamped because the stored count has 32 bits: 5000000000 becomes 4294967295, where a
        // plain conversion would wrap to 705032704.
        if (count > 0)
            b->setVisitCount(count > 0xFFFFFFFFLL ? 0xFFFFFFFFu : std::uint32_t(count));
        if (append(b))
            mLastItem = b;
    }

    // Adds to the innermost open list and returns false when that folder is full. Each refused
    // item is counted, but the warning is logged once per Reader.
    bool append(const BookmarkItemPtr& item)
    {
        BookmarkFolder& folder = *mStack.back();
        if (folder.count() >= BookmarkManager::kMaxChildren) {
            if (!mWarnedFull)
                Log::warning("Bookmark import: a folder holds more than %zu entries; the rest is left out",
                             BookmarkManager::kMaxChildren);
            mWarnedFull = true;
            ++mLimits.droppedItems;
            return false;
        }
        folder.appendChild(item);
        return true;
    }

    // One entry per open <DL>; the same folder appears more than once when a list had no folder of
    // its own.
    std::vector<BookmarkFolderPtr> mStack;
    // A folder already stored in its parent, waiting for the <DL> that holds its entries.
    BookmarkFolderPtr mPendingFolder;
    // The item the next <DD> describes, or null when there is none.
    BookmarkItemPtr mLastItem;
    Mode mMode = Mode::None;
    std::string mText;
    std::map<std::string, std::string> mAttributes;
    int mIgnoreText = 0;
    bool mWarnedFull = false;
    BookmarkImportLimits& mLimits;
};

// Escapes text for the HTML file: "&" first, then '"', "<" and ">".
std::string escaped(const std::string& s) { return StringUtils::stringByAddingAmpEscapes(s); }

// Borrows the FILE: whoever opened it must close it, and must check that close as well, since
// fwrite may only fill a buffer.
class Writer {
public:
    explicit Writer(FILE* f) : mFile(f) {}

    bool line(const std::string& s)
    {
        // After the first short write nothing more is written and mOK stays false, so callers may
        // ignore the single results and ask ok() at the end.
        if (mOK && std::fwrite(s.data(), 1, s.size(), mFile) != s.size())
            mOK = false;
        return mOK;
    }

    void folder(const BookmarkFolder& f, int indent)
    {
        // Leaves out the smart folder with its whole content. Top-level collections pass through
        // here too, by way of item().
        if (f.isSmartFolder())
            return;
        std::string tabs(std::size_t(indent), '\t');
        bool isBar = f.isToolbar() || (f.identifier() && *f.identifier() == kBookmarksToolbarFolderIdentifier);
        std::string attrs;
        if (isBar)
            attrs += " PERSONAL_TOOLBAR_FOLDER=\"true\"";
        else if (f.isGroup())
            attrs += " FOLDER_GROUP=\"true\"";
        if (!f.shortcut().empty())
            attrs += " SHORTCUTURL=\"" + escaped(f.shortcut()) + "\"";
        line(tabs + "<DT><H3" + attrs + ">" + escaped(f.title()) + "</H3>\n");
        // The description has to stand between heading and list: on import a <DL> clears
        // mLastItem, so a later <DD> would no longer reach the folder.
        if (!f.itemDescription().empty())
            line(tabs + "<DD>" + escaped(f.itemDescription()) + "\n");
        line(tabs + "<DL><p>\n");
        for (const auto& child : f.children())
            item(*child, indent + 1);
        line(tabs + "</DL><p>\n");
    }

    void bookmark(const Bookmark& b, int indent)
    {
        std::string tabs(std::size_t(indent), '\t');
        if (b.isSeparator()) {
            line(tabs + "<HR>\n");
            return;
        }
        std::string s = tabs + "<DT><A HREF=\"" + escaped(b.url()) + "\"";
        if (b.lastVisit()) {
            char buf[32];
            // Whole seconds only; a fraction is cut off, so 1700000000.9 is written as 1700000000.
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(b.lastVisit()->secondsSince1970));
            s += std::string(" LAST_VISIT=\"") + buf + "\"";
        }
        if (!b.shortcut().empty())
            s += " SHORTCUTURL=\"" + escaped(b.shortcut()) + "\"";
        s += ">" + escaped(b.title()) + "</A>";
        // The <DD> is left open; on import the next structural tag or the </DL> ends it, and the
        // line end is trimmed away by the cleaning.
        if (!b.itemDescription().empty())
            s += "\n" + tabs + "<DD>" + escaped(b.itemDescription());
        s += "\n";
        line(s);
    }

    void item(const BookmarkItem& i, int indent)
    {
        if (i.isFolder())
            folder(static_cast<const BookmarkFolder&>(i), indent);
        else
            bookmark(static_cast<const Bookmark&>(i), indent);
    }

    bool ok() const { return mOK; }

private:
    FILE* mFile;
    bool mOK = true;
};

} // namespace

std::string HTMLBookmarkConverter::cleanedStringFromHTMLBookmarkImport(std::string_view s)
{
    // Replacing comes before trimming, so a line end at either edge turns into a space and is then
    // removed: "\nNews\n" gives "News".
    return StringUtils::stringByTrimmingWhitespace(
        StringUtils::stringByReplacingCharactersInSet(s, CharacterSet::controlCharacterSet(), " "));
}

BookmarkFolderPtr HTMLBookmarkConverter::bookmarksFromFile(const std::string& path, BookmarkImportLimits* limits) const
{
    std::string bytes;
    if (!FileUtil::readFile(path, bytes)) {
        Log::warning("Unable to read bookmark file '%s' for import", path.c_str());
        return nullptr;
    }
    auto folder = bookmarksFromData(bytes, limits);
    if (!folder)
        Log::warning("Unable to parse bookmark file '%s' for import", path.c_str());
    return folder;
}

BookmarkFolderPtr HTMLBookmarkConverter::bookmarksFromData(std::string_view bytes, BookmarkImportLimits* limits) const
{
    // Receives the counts when the caller wants none, since Reader needs something to refer to. It
    // is declared before the reader and so outlives it.
    BookmarkImportLimits ignored;
    // The parser takes the length as an int, so anything above INT32_MAX bytes is refused before
    // the cast below.
    if (bytes.empty() || bytes.size() > std::size_t(INT32_MAX))
        return nullptr;
    auto top = BookmarkFolder::create();
    Reader reader(top, limits ? *limits : ignored);
    // Handlers left null are skipped by the parser. As these replace the default ones, libxml2
    // builds no document tree and Reader is the sole consumer.
    xmlSAXHandler sax{};
    sax.startElement = [](void* ctx, const xmlChar* name, const xmlChar** attrs) {
        static_cast<Reader*>(static_cast<htmlParserCtxtPtr>(ctx)->_private)->start(name, attrs);
    };
    sax.endElement = [](void* ctx, const xmlChar* name) {
        static_cast<Reader*>(static_cast<htmlParserCtxtPtr>(ctx)->_private)->end(name);
    };
    sax.characters = [](void* ctx, const xmlChar* chars, int len) {
        static_cast<Reader*>(static_cast<htmlParserCtxtPtr>(ctx)->_private)->text(chars, len);
    };
    // The parser reports script and style content through this handler; it ends in text(), where
    // mIgnoreText discards it.
    sax.cdataBlock = sax.characters;
    // No external entities, no network, no scripts: only tokens reach the reader.
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(bytes.data(), int(bytes.size()));
    if (!ctxt)
        return nullptr;
    *ctxt->sax = sax;
    // The callbacks cast their first argument to the parser context and fetch the reader from
    // _private, so both assignments must precede parsing.
    ctxt->_private = &reader;
    ctxt->userData = ctxt;
    // Exports are UTF-8; a file that is not falls back to the parser's detection.
    if (g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr))
        xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    // The result is not looked at: broken markup still yields whatever was read, and input without
    // bookmarks gives an empty folder, not null.
    htmlParseDocument(ctxt);
    reader.finish();
    htmlFreeParserCtxt(ctxt);
    return top;
}

bool HTMLBookmarkConverter::writeBookmarks(const BookmarkFolderPtr& root, const std::string& path) const
{
    if (!root)
        return false;
    if (FileUtil::isDirectory(path)) {
        Log::warning("Cannot replace directory '%s' with exported bookmarks", path.c_str());
        return false;
    }
    if (FileUtil::fileExists(path) && !FileUtil::removeFile(path)) {
        Log::warning("Cannot replace file '%s' with exported bookmarks", path.c_str());
        return false;
    }
    // The "x" makes fopen fail if the path exists, which is why an old file has to be removed
    // first; a file that appears in between is not overwritten.
    FILE* f = std::fopen(path.c_str(), "wx");
    if (!f) {
        Log::warning("Cannot create '%s' for exported bookmarks", path.c_str());
        return false;
    }
    Writer w(f);
    w.line("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
           "<TITLE>Bookmarks</TITLE>\n"
           "<H1>Bookmarks</H1>\n"
           "\n"
           "<DL><p>\n");
    // The root becomes the outermost list and its own title is not written; its children start at
    // one tab.
    for (const auto& child : root->children())
        w.item(*child, 1);
    w.line("</DL><p>\n");
    bool ok = w.ok();
    // Closing flushes the buffer, so an error such as a full disk may show up only here.
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        Log::warning("Unable to write exported bookmarks to '%s'", path.c_str());
    return ok;
}

} // namespace orvane
