#include "bookmarks/HTMLBookmarkConverter.h"

#include "bookmarks/BookmarkManager.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "toolkit/StringExtras.h"

#include <cstdio>
#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace orvane {

namespace {

bool named(const xmlNode* n, const char* name)
{
    return n && n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST name) == 0;
}

const xmlNode* firstChildElement(const xmlNode* n, const char* name)
{
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (named(c, name))
            return c;
    return nullptr;
}

std::string attribute(const xmlNode* n, const char* name)
{
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        if (xmlStrcasecmp(a->name, BAD_CAST name) != 0)
            continue;
        xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
        std::string out = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return out;
    }
    return {};
}

bool hasAttribute(const xmlNode* n, const char* name)
{
    for (const xmlAttr* a = n->properties; a; a = a->next)
        if (xmlStrcasecmp(a->name, BAD_CAST name) == 0)
            return true;
    return false;
}

std::string textContent(const xmlNode* n)
{
    xmlChar* v = xmlNodeGetContent(n);
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

// The text of a <DD> before its first element: a description.
std::string leadingText(const xmlNode* n)
{
    std::string out;
    for (const xmlNode* c = n->children; c && c->type != XML_ELEMENT_NODE; c = c->next)
        if (c->type == XML_TEXT_NODE && c->content)
            out += reinterpret_cast<const char*>(c->content);
    return HTMLBookmarkConverter::cleanedStringFromHTMLBookmarkImport(out);
}

long long integerAttribute(const xmlNode* n, const char* name)
{
    std::string v = attribute(n, name);
    return v.empty() ? 0 : g_ascii_strtoll(v.c_str(), nullptr, 10);
}

// The element entries of a list, with <p> wrappers (which the parser makes
// from "<DL><p>") looked through.
void collectEntries(const xmlNode* list, std::vector<const xmlNode*>& out, int depth = 0)
{
    for (const xmlNode* c = list->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (named(c, "p") && depth < 8)
            collectEntries(c, out, depth + 1);
        else
            out.push_back(c);
    }
}

class Reader {
public:
    void readList(const xmlNode* list, BookmarkFolder& folder, int nesting)
    {
        std::vector<const xmlNode*> entries;
        collectEntries(list, entries);
        std::vector<bool> used(entries.size(), false);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (used[i])
                continue;
            const xmlNode* e = entries[i];
            const xmlNode* next = i + 1 < entries.size() ? entries[i + 1] : nullptr;
            bool nextIsPlainDD = named(next, "dd") && !firstChildElement(next, "h3");
            if (named(e, "dt") || (named(e, "dd") && firstChildElement(e, "h3"))) {
                if (const xmlNode* h3 = firstChildElement(e, "h3")) {
                    const xmlNode* sublist = firstChildElement(e, "dl");
                    const xmlNode* dd = nullptr;
                    if (!sublist && nextIsPlainDD) {
                        dd = next;
                        sublist = firstChildElement(dd, "dl");
                        used[i + 1] = true;
                        if (!sublist && i + 2 < entries.size() && named(entries[i + 2], "dl")) {
                            sublist = entries[i + 2];
                            used[i + 2] = true;
                        }
                    } else if (!sublist && named(next, "dl")) {
                        sublist = next;
                        used[i + 1] = true;
                    } else if (nextIsPlainDD && !leadingText(next).empty()) {
                        dd = next;
                        used[i + 1] = true;
                    }
                    readFolder(e, h3, dd, sublist, folder, nesting);
                    if (dd)
                        addSeparators(dd, folder);
                } else if (const xmlNode* a = firstChildElement(e, "a")) {
                    const xmlNode* dd = nextIsPlainDD && !firstChildElement(next, "dl") ? next : nullptr;
                    if (dd)
                        used[i + 1] = true;
                    readBookmark(a, dd, folder);
                    if (dd)
                        addSeparators(dd, folder);
                }
                addSeparators(e, folder);
                // A list right inside the entry that no folder took.
                if (!firstChildElement(e, "h3"))
                    if (const xmlNode* stray = firstChildElement(e, "dl"))
                        readList(stray, folder, nesting);
            } else if (named(e, "dd")) {
                addSeparators(e, folder);
                if (const xmlNode* stray = firstChildElement(e, "dl"))
                    readList(stray, folder, nesting);
            } else if (named(e, "hr")) {
                append(folder, Bookmark::separator());
            } else if (named(e, "dl")) {
                readList(e, folder, nesting);
            }
        }
    }

    void readFolder(const xmlNode* entry, const xmlNode* h3, const xmlNode* dd, const xmlNode* sublist,
                    BookmarkFolder& parent, int nesting)
    {
        if (nesting >= HTMLBookmarkConverter::kMaxImportNesting) {
            // Too deep to store: the folder's content goes to its parent.
            if (sublist)
                readList(sublist, parent, nesting);
            return;
        }
        auto folder = BookmarkFolder::bookmarkFolderWithTitle(HTMLBookmarkConverter::cleanedStringFromHTMLBookmarkImport(textContent(h3)));
        if (dd) {
            std::string description = leadingText(dd);
            if (!description.empty())
                folder->setItemDescription(description);
        }
        folder->setShortcut(HTMLBookmarkConverter::cleanedStringFromHTMLBookmarkImport(attribute(h3, "shortcuturl")));
        if (g_ascii_strcasecmp(attribute(h3, "folder_group").c_str(), "true") == 0)
            folder->setIsGroup(true);
        if (!append(parent, folder))
            return;
        if (sublist)
            readList(sublist, *folder, nesting + 1);
    }

    void readBookmark(const xmlNode* a, const xmlNode* dd, BookmarkFolder& folder)
    {
        std::string title = HTMLBookmarkConverter::cleanedStringFromHTMLBookmarkImport(textContent(a));
        if (!hasAttribute(a, "href")) {
            if (title.empty())
                append(folder, Bookmark::separator());
            return;
        }
        std::string url = HTMLBookmarkConverter::cleanedStringFromHTMLBookmarkImport(attribute(a, "href"));
        if (g_str_has_prefix(url.c_str(), "place:"))
            return;
        auto b = Bookmark::bookmarkWithTitle(title, url);
        if (dd) {
            std::string description = leadingText(dd);
            if (!description.empty())
                b->setItemDescription(description);
        }
        b->setShortcut(HTMLBookmarkConverter::cleanedStringFromHTMLBookmarkImport(attribute(a, "shortcuturl")));
        long long visit = integerAttribute(a, "last-visit");
        if (visit <= 0)
            visit = integerAttribute(a, "last_visit");
        if (visit > 0)
            b->setLastVisit(Date{double(visit)});
        long long count = integerAttribute(a, "visitation_count");
        if (count > 0)
            b->setVisitCount(count > 0xFFFFFFFFLL ? 0xFFFFFFFFu : std::uint32_t(count));
        append(folder, b);
    }

    void addSeparators(const xmlNode* entry, BookmarkFolder& folder)
    {
        for (const xmlNode* c = entry->children; c; c = c->next)
            if (named(c, "hr"))
                append(folder, Bookmark::separator());
    }

    bool append(BookmarkFolder& folder, const BookmarkItemPtr& item)
    {
        if (folder.count() >= BookmarkManager::kMaxChildren) {
            if (!mWarnedFull)
                Log::warning("Bookmark import: a folder holds more than %zu entries; the rest is left out",
                             BookmarkManager::kMaxChildren);
            mWarnedFull = true;
            return false;
        }
        folder.appendChild(item);
        return true;
    }

private:
    bool mWarnedFull = false;
};

const xmlNode* findElement(const xmlNode* n, const char* name, int depth = 0)
{
    for (const xmlNode* c = n; c && depth < 16; c = c->next) {
        if (named(c, name))
            return c;
        if (const xmlNode* found = findElement(c->children, name, depth + 1))
            return found;
    }
    return nullptr;
}

// Escapes text for the HTML file: "&" first, then '"', "<" and ">".
std::string escaped(const std::string& s) { return StringUtils::stringByAddingAmpEscapes(s); }

class Writer {
public:
    explicit Writer(FILE* f) : mFile(f) {}

    bool line(const std::string& s)
    {
        if (mOK && std::fwrite(s.data(), 1, s.size(), mFile) != s.size())
            mOK = false;
        return mOK;
    }

    void folder(const BookmarkFolder& f, int indent)
    {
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
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(b.lastVisit()->secondsSince1970));
            s += std::string(" LAST_VISIT=\"") + buf + "\"";
        }
        if (!b.shortcut().empty())
            s += " SHORTCUTURL=\"" + escaped(b.shortcut()) + "\"";
        s += ">" + escaped(b.title()) + "</A>";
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
    return StringUtils::stringByTrimmingWhitespace(
        StringUtils::stringByReplacingCharactersInSet(s, CharacterSet::controlCharacterSet(), " "));
}

BookmarkFolderPtr HTMLBookmarkConverter::bookmarksFromFile(const std::string& path) const
{
    std::string bytes;
    if (!FileUtil::readFile(path, bytes)) {
        Log::warning("Unable to read bookmark file '%s' for import", path.c_str());
        return nullptr;
    }
    auto folder = bookmarksFromData(bytes);
    if (!folder)
        Log::warning("Unable to parse bookmark file '%s' for import", path.c_str());
    return folder;
}

BookmarkFolderPtr HTMLBookmarkConverter::bookmarksFromData(std::string_view bytes) const
{
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX))
        return nullptr;
    // Exports are UTF-8; a file that is not falls back to the parser's detection.
    const char* encoding = g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr) ? "UTF-8" : nullptr;
    int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT;
    htmlDocPtr doc = htmlReadMemory(bytes.data(), int(bytes.size()), nullptr, encoding, options);
    if (!doc)
        return nullptr;
    BookmarkFolderPtr result;
    const xmlNode* html = findElement(xmlDocGetRootElement(doc), "html");
    const xmlNode* body = html ? firstChildElement(html, "body") : nullptr;
    if (body) {
        result = BookmarkFolder::create();
        if (const xmlNode* h3 = firstChildElement(body, "h3"))
            result->setTitle(cleanedStringFromHTMLBookmarkImport(textContent(h3)));
        Reader reader;
        if (const xmlNode* list = firstChildElement(body, "dl"))
            reader.readList(list, *result, 0);
        else if (const xmlNode* nested = findElement(body->children, "dl"))
            reader.readList(nested, *result, 0);
    }
    xmlFreeDoc(doc);
    return result;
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
    for (const auto& child : root->children())
        w.item(*child, 1);
    w.line("</DL><p>\n");
    bool ok = w.ok();
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        Log::warning("Unable to write exported bookmarks to '%s'", path.c_str());
    return ok;
}

} // namespace orvane
