/*
 * Writes links to a pasteboard in several formats at once and reads them back from whichever
 * format is present. Writing starts with declareURLPasteboardWithAdditionalTypes, which stores the
 * caller's extra types on the pasteboard; setURLs later looks them up there, because it clears the
 * contents and must restore those types. Reading goes through getURLs, which tries the link list,
 * then files, then URL objects, then plain text, and stops at the first that yields links. The
 * list rule can call getURLs again on a temporary pasteboard for each item. Throughout, URLs and
 * titles are parallel vectors, matched by index.
 */
#include "toolkit/PasteboardExtras.h"

#include "platform/FileUtil.h"
#include "toolkit/StringExtras.h"
#include "toolkit/URLExtras.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <glib.h>

namespace orvane {

namespace {

constexpr const char* kExtraTypesKey = "OrvaneLinkPasteboardExtraTypes";

std::string asciiLower(std::string s)
{
    for (char& c : s)
        c = g_ascii_tolower(c);
    return s;
}

bool contains(const std::vector<std::string>& list, const std::string& s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::string lastPathComponent(const std::string& path) { return FileUtil::basename(path); }

} // namespace

long PasteboardLinks::declareURLPasteboardWithAdditionalTypes(Pasteboard& pb, const std::vector<std::string>& types,
                                                              PasteboardOwner* owner)
{
    // Stored even when there are no extra types, so that a list left by an earlier declaration is
    // replaced.
    Array remembered;
    for (const auto& t : types)
        remembered.emplace_back(t);
    pb.setAssociatedValue(kExtraTypesKey, Value(std::move(remembered)));
    // The caller's types go first, so they precede the link types in the declared order.
    std::vector<std::string> all = types;
    for (const char* t : {kWebURLsWithTitlesPboardType, kPasteboardTypeURL, kPasteboardTypeString,
                          kCorePasteboardFlavorType_url, kCorePasteboardFlavorType_urln})
        all.emplace_back(t);
    return pb.declareTypes(all, owner);
}

void PasteboardLinks::setURLs(Pasteboard& pb, const std::vector<std::string>& urls,
                              const std::optional<std::vector<std::string>>& withTitles)
{
    if (urls.empty())
        return;
    // Titles pair with URLs one to one; missing titles are the URL strings and
    // surplus ones are dropped, so the written list is always readable.
    std::vector<std::string> titles = withTitles ? *withTitles : urls;
    // Growing the vector pads it with empty strings, which the loop below overwrites. With three
    // URLs and one title, titles 1 and 2 become their URLs. A title the caller passed as an empty
    // string stays empty.
    titles.resize(urls.size());
    if (withTitles)
        for (std::size_t i = withTitles->size(); i < urls.size(); ++i)
            titles[i] = urls[i];

    std::vector<std::string> extras;
    for (const auto& v : pb.associatedValue(kExtraTypesKey).asArray())
        if (v.isString())
            extras.push_back(v.asString());
    // Bookmark data already on the pasteboard is carried over even if its type was not declared as
    // an extra; the second test avoids listing it twice.
    if (contains(pb.types(), kOrvaneBookmarkListPBoardType) && !contains(extras, kOrvaneBookmarkListPBoardType))
        extras.emplace_back(kOrvaneBookmarkListPBoardType);

    // The data has to be read out before clearContents below discards it. An extra type without
    // data yet is not saved here, but it is still declared again further down.
    std::vector<std::pair<std::string, Data>> saved;
    for (const auto& type : extras)
        if (auto data = pb.dataForType(type))
            saved.emplace_back(type, std::move(*data));

    std::vector<std::shared_ptr<PasteboardItem>> items;
    std::string joined;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        auto item = std::make_shared<PasteboardItem>();
        item->setString(urls[i], kPasteboardTypeURL);
        // The file type is added just for files that exist now; a file URL to a missing file is
        // still written as an ordinary URL.
        if (auto path = URLUtils::pathOfFileURL(urls[i]); path && FileUtil::fileExists(*path))
            item->setString(urls[i], kPasteboardTypeFileURL);
        items.push_back(std::move(item));
        if (i > 0)
            joined += "\n";
        joined += urls[i];
    }
    // The newline-joined text of all links sits on the first item alone, so a reader of plain text
    // gets each link once.
    items.front()->setString(joined, kPasteboardTypeString);

    // The order matters: clearing comes first, the new items follow, and the extra types are
    // declared before their saved data is put back.
    pb.clearContents();
    pb.writeObjects(items);
    if (!extras.empty())
        pb.addTypes(extras, nullptr);
    for (const auto& [type, data] : saved)
        pb.setData(data, type);

    pb.addTypes({kWebURLsWithTitlesPboardType, kCorePasteboardFlavorType_url, kCorePasteboardFlavorType_urln}, nullptr);
    Array urlArray, titleArray;
    for (const auto& u : urls)
        urlArray.emplace_back(u);
    for (const auto& t : titles)
        titleArray.emplace_back(t);
    // This list is the one format here that holds all titles; the two flavours below carry the
    // first link alone.
    pb.setPropertyList(Value(Array{Value(std::move(urlArray)), Value(std::move(titleArray))}), kWebURLsWithTitlesPboardType);
    pb.setString(urls.front(), kCorePasteboardFlavorType_url);
    pb.setString(titles.front(), kCorePasteboardFlavorType_urln);
}

void PasteboardLinks::setDataForURL(Pasteboard& pb, const std::string& url, const std::optional<std::string>& title)
{
    std::optional<std::vector<std::string>> titles;
    if (title)
        titles = std::vector<std::string>{*title};
    // A missing title stays missing, so that setURLs falls back to the URL string; a present but
    // empty title is written as empty.
    setURLs(pb, {url}, titles);
}

std::shared_ptr<PasteboardItem> PasteboardLinks::firstItemForWriting(Pasteboard& pb)
{
    if (pb.pasteboardItems().empty())
        return nullptr;
    const PasteboardItem& first = *pb.pasteboardItems().front();
    auto item = std::make_shared<PasteboardItem>();
    for (const auto& type : first.types()) {
        auto data = pb.dataForType(type); // lets the owner provide what it declared
        if (!data)
            continue;
        // One type that cannot be stored fails the whole copy, so the caller never gets an item
        // lacking data that was available.
        if (!item->setData(*data, type))
            return nullptr;
    }
    return item;
}

std::optional<std::string> PasteboardLinks::cleanedURLStringFromPasteboardType(Pasteboard& pb, const std::string& type)
{
    auto s = pb.stringForType(type);
    if (!s)
        return std::nullopt;
    return StringUtils::stringByTrimmingWhitespace(
        StringUtils::stringByRemovingCharactersInSet(*s, CharacterSet::controlCharacterSet()));
}

std::optional<std::string> PasteboardLinks::cleanedTitleStringFromPasteboardType(Pasteboard& pb, const std::string& type)
{
    auto s = pb.stringForType(type);
    if (!s)
        return std::nullopt;
    // Here a run of control characters becomes one space, since deleting it would fuse words:
    // "News\r\nToday" reads "News Today". Trimming comes last to drop the spaces made at either
    // end.
    return StringUtils::stringByTrimmingWhitespace(
        StringUtils::stringByReplacingCharactersInSet(*s, CharacterSet::controlCharacterSet(), " "));
}

std::vector<std::string> PasteboardLinks::readURLs(Pasteboard& pb, bool fileURLsOnly)
{
    std::vector<std::string> urls;
    for (const auto& item : pb.pasteboardItems()) {
        // The file type is preferred, but an invalid string there still falls back to the URL
        // type. Items with no valid URL are skipped, so positions in the result need not match
        // item positions.
        std::optional<std::string> url = item->stringForType(kPasteboardTypeFileURL);
        if (!url || !URLUtils::isValidURLString(*url))
            url = item->stringForType(kPasteboardTypeURL);
        if (!url || !URLUtils::isValidURLString(*url))
            continue;
        if (fileURLsOnly && !URLUtils::pathOfFileURL(*url))
            continue;
        urls.push_back(*url);
    }
    return urls;
}

namespace {

// Rule 1: the list type, when it has the right shape.
bool readList(Pasteboard& pb, std::vector<std::string>& urls, std::vector<std::string>& titles)
{
    auto list = pb.propertyListForType(kWebURLsWithTitlesPboardType);
    // All checks on the shape come before the first push, so a refusal leaves both vectors as they
    // were and getURLs can try its next rule.
    if (!list || !list->isArray() || list->size() != 2)
        return false;
    const Value& u = list->at(0);
    const Value& t = list->at(1);
    if (!u.isArray() || !t.isArray() || u.size() != t.size())
        return false;
    auto allStrings = [](const Value& a) {
        return std::all_of(a.asArray().begin(), a.asArray().end(), [](const Value& v) { return v.isString(); });
    };
    if (!allStrings(u) || !allStrings(t))
        return false;
    // A list with one link beside several items describes just part of the content, so taking it
    // at its word would lose the other items' links.
    if (u.size() == 1 && pb.pasteboardItems().size() >= 2) {
        // One link per item: read every item by itself.
        for (const auto& item : pb.pasteboardItems()) {
            auto single = Pasteboard::pasteboardWithUniqueName();
            auto copy = std::make_shared<PasteboardItem>();
            for (const auto& type : item->types())
                if (auto data = item->dataForType(type))
                    copy->setData(*data, type);
            single->writeObjects({copy});
            std::vector<std::string> itemURLs, itemTitles;
            // The temporary pasteboard holds one item, so the branch for several items is not
            // entered again and the recursion ends. An item that has no list of its own is read by
            // the later rules.
            PasteboardLinks::getURLs(*single, itemURLs, itemTitles);
            urls.insert(urls.end(), itemURLs.begin(), itemURLs.end());
            titles.insert(titles.end(), itemTitles.begin(), itemTitles.end());
            single->releaseGlobally();
        }
        // The list counts as handled even if the items gave no links; getURLs then tries nothing
        // else.
        return true;
    }
    for (const auto& v : u.asArray())
        urls.push_back(v.asString());
    for (const auto& v : t.asArray())
        titles.push_back(v.asString());
    return true;
}

std::optional<std::string> flavourTitle(Pasteboard& pb)
{
    const auto types = pb.types();
    // The description is asked first and the title flavour second. A string that is empty after
    // cleaning still counts as a title, which keeps getURLs from turning to the plain text.
    for (const char* type : {kCorePasteboardFlavorType_urld, kCorePasteboardFlavorType_urln})
        if (contains(types, type))
            if (auto title = PasteboardLinks::cleanedTitleStringFromPasteboardType(pb, type))
                return title;
    return std::nullopt;
}

// The title of each URL from a text written for several links: the line that
// names the URL (as a word of its own, brackets and quotes around it aside) and
// no other URL of the list, cleaned like any title; each line serves one URL.
// Empty for a URL no line belongs to, so the whole text never becomes the
// title of every link.
std::vector<std::string> titlesFromTextLines(const std::string& text, const std::vector<std::string>& urls)
{
    struct Line {
        std::string title;
        // Holds each word twice, as written and stripped of surrounding punctuation, so that a URL
        // can match either form.
        std::set<std::string> words;
        bool used = false;
    };
    std::vector<Line> lines;
    std::size_t pos = 0;
    // The test includes the end position so that text after the last break is read; pos then moves
    // past the size and the loop ends. A CR LF pair produces an empty line in between, which is
    // dropped below.
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        Line line;
        line.title = StringUtils::stringByTrimmingWhitespace(
            StringUtils::stringByReplacingCharactersInSet(text.substr(pos, end - pos), CharacterSet::controlCharacterSet(), " "));
        std::size_t w = 0;
        while (w < line.title.size()) {
            std::size_t stop = line.title.find(' ', w);
            if (stop == std::string::npos)
                stop = line.title.size();
            std::string word = line.title.substr(w, stop - w);
            line.words.insert(word);
            word.erase(0, word.find_first_not_of("<([\"'"));
            while (!word.empty() && std::string_view(">)]\"',;.").find(word.back()) != std::string_view::npos)
                word.pop_back();
            line.words.insert(word);
            w = stop + 1;
        }
        if (!line.title.empty())
            lines.push_back(std::move(line));
        pos = end + 1;
    }
    auto names = [](const Line& line, const std::string& url) { return line.words.count(url) > 0; };
    std::vector<std::string> titles;
    for (const auto& url : urls) {
        std::string title;
        for (Line& line : lines) {
            if (line.used || !names(line, url))
                continue;
            // A line naming two different URLs gives its title to neither. Equal entries in the
            // list do not block each other, but each needs a line of its own, so the second of two
            // duplicates stays untitled if just one line names it.
            if (std::any_of(urls.begin(), urls.end(), [&](const std::string& other) { return other != url && names(line, other); }))
                continue;
            line.used = true;
            title = line.title;
            break;
        }
        // Pushed even when empty, because titles must stay aligned with the URLs.
        titles.push_back(std::move(title));
    }
    return titles;
}

} // namespace

void PasteboardLinks::getURLs(Pasteboard& pb, std::vector<std::string>& urls, std::vector<std::string>& andTitles)
{
    urls.clear();
    andTitles.clear();
    if (readList(pb, urls, andTitles))
        return;
    urls.clear();
    andTitles.clear();

    // Rule 2: dropped files, link files decoded.
    auto fileURLs = readURLs(pb, true);
    if (!fileURLs.empty()) {
        for (const auto& fileURL : fileURLs) {
            auto path = URLUtils::pathOfFileURL(fileURL);
            if (!path)
                continue;
            // Lowercased so that "Home.URL" is recognised as a link file too.
            const std::string ext = asciiLower(FileUtil::extension(*path));
            std::optional<std::string> decoded;
            if (ext == "webloc" || ext == "ftploc" || ext == "fileloc")
                decoded = URLUtils::URLFromInetloc(*path);
            else if (ext == "url")
                decoded = URLUtils::URLFromIEURLFile(*path);
            else if (ext == "desktop" && URLUtils::isDesktopLinkFile(*path))
                decoded = URLUtils::URLFromDesktopLinkFile(*path);
            // A link file "Home.url" gives its target with the title "Home". A file that is no
            // link file, or whose target cannot be read, gives its plain path rather than its file
            // URL, titled with the full file name.
            if (decoded && !decoded->empty()) {
                urls.push_back(*decoded);
                andTitles.push_back(FileUtil::deletingExtension(lastPathComponent(*path)));
            } else {
                urls.push_back(*path);
                andTitles.push_back(lastPathComponent(*path));
            }
        }
        // Once a file is found, the other items are ignored, even if they hold web URLs.
        return;
    }

    const auto types = pb.types();
    // Rule 3: URL objects. A title flavour serves every URL; so does the plain
    // text for a single URL. Several URLs beside plain text (another program's
    // URI list and its text form) take each its own line of the text.
    if (contains(types, kPasteboardTypeURL)) {
        auto all = readURLs(pb, false);
        if (!all.empty()) {
            std::optional<std::string> title = flavourTitle(pb);
            if (!title && all.size() > 1 && contains(types, kPasteboardTypeString)) {
                urls = all;
                andTitles = titlesFromTextLines(pb.stringForType(kPasteboardTypeString).value_or(""), all);
                return;
            }
            // Reached with a single URL, or when there is no plain text; the text may then serve
            // as the title as a whole.
            if (!title && contains(types, kPasteboardTypeString))
                title = cleanedTitleStringFromPasteboardType(pb, kPasteboardTypeString);
            for (const auto& u : all) {
                urls.push_back(u);
                andTitles.push_back(title.value_or(""));
            }
            // If the URL type is declared but no item holds a valid URL, control falls through to
            // the plain text.
            return;
        }
    }

    // Rule 4: plain text holding one address.
    if (contains(types, kPasteboardTypeString)) {
        auto text = cleanedURLStringFromPasteboardType(pb, kPasteboardTypeString);
        // The whole cleaned text has to be a URI; addresses inside longer text are not searched
        // for.
        if (text && URIUtils::isValidURI(*text)) {
            urls.push_back(*text);
            andTitles.push_back(flavourTitle(pb).value_or(""));
        }
    }
}

bool PasteboardLinks::containsURLData(Pasteboard& pb)
{
    // Runs the full read, so the answer agrees with what getURLs would deliver, at the same cost,
    // link files included.
    std::vector<std::string> urls, titles;
    getURLs(pb, urls, titles);
    return !urls.empty();
}

} // namespace orvane
