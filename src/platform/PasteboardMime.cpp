/*
 * Converts pasteboard items to a map from MIME type to bytes, and such a map back to items. On the
 * way out the content is laid down in parallel forms: the whole list as a binary property list,
 * the URLs as lines of text, and the first item's other types one by one. On the way in those
 * forms are tried in order of how much they keep, and a usable item list ends the search. Both
 * directions name types through the same two functions, so a change to the encoding in one needs
 * its match in the other. No state is kept between calls.
 */
#include "platform/PasteboardMime.h"

#include "platform/PropertyList.h"

#include <cstring>
#include <glib.h>

namespace orvane {

namespace {

// Neither the item list's MIME type nor the readable ones below start with this prefix, so a name
// that does is always an encoded type name.
constexpr const char* kPrivatePrefix = "application/x-orvane-type.";

// Readable MIME types for the types of the link format and of bookmark drags.
const std::pair<const char*, const char*> kKnownTypes[] = {
    {"WebURLsWithTitlesPboardType", "application/x-orvane-urls-with-titles"},
    {"CorePasteboardFlavorType 0x75726C20", "application/x-orvane-url"},
    {"CorePasteboardFlavorType 0x75726C6E", "application/x-orvane-url-name"},
    {"CorePasteboardFlavorType 0x75726C64", "application/x-orvane-url-description"},
    {"OrvaneBookmarkType", "application/x-orvane-bookmarks"},
};

// These types travel under public MIME types. An encoded private name that decodes to one of them
// is refused, or it could overwrite the text or URL already read from the public form.
bool isStandardType(const std::string& type)
{
    return type == kPasteboardTypeURL || type == kPasteboardTypeFileURL || type == kPasteboardTypeString;
}

// Type names are text: bytes that are not UTF-8 name no type of ours (nor could
// our own item list carry them on to another window).
bool isTypeName(const std::string& type)
{
    return !type.empty() && g_utf8_validate(type.data(), gssize(type.size()), nullptr);
}

std::string bytesToString(const Data& d) { return std::string(d.begin(), d.end()); }
Data stringToBytes(const std::string& s) { return Data(s.begin(), s.end()); }

// An item holding both kinds of URL gives one line of the URI list, with the file URL preferred.
std::optional<std::string> urlOfItem(const PasteboardItem& item)
{
    if (auto u = item.stringForType(kPasteboardTypeFileURL))
        return u;
    return item.stringForType(kPasteboardTypeURL);
}

} // namespace

std::vector<std::string> PasteboardMime::knownMimeTypes()
{
    std::vector<std::string> out;
    for (const auto& known : kKnownTypes)
        out.emplace_back(known.second);
    return out;
}

// Both URL types give the same MIME type, so this mapping cannot be reversed for them;
// mimeDataForItems and itemsFromMimeData handle the URI list themselves.
std::string PasteboardMime::mimeTypeForPasteboardType(const std::string& type)
{
    if (type == kPasteboardTypeString)
        return kTextMimeType;
    if (type == kPasteboardTypeURL || type == kPasteboardTypeFileURL)
        return kURIListMimeType;
    for (const auto& [name, mime] : kKnownTypes)
        if (type == name)
            return mime;
    // Other names: lower-case letters, digits, "." and "-" as they are, every
    // other byte as "_" and two hexadecimal digits.
    static const char hex[] = "0123456789abcdef";
    // "Ab c" becomes the prefix and "_41b_20c". The underscore is itself written as "_5f", so an
    // underscore in the result always starts an escape and two type names cannot share one
    // encoding.
    std::string mime = kPrivatePrefix;
    for (unsigned char c : type) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
            mime += char(c);
        } else {
            mime += '_';
            mime += hex[c >> 4];
            mime += hex[c & 15];
        }
    }
    return mime;
}

// The URI list and the item list give nothing here, as neither maps to a single type.
std::optional<std::string> PasteboardMime::pasteboardTypeForMimeType(const std::string& mime)
{
    if (mime == kTextMimeType)
        return std::string(kPasteboardTypeString);
    for (const auto& [name, known] : kKnownTypes)
        if (mime == known)
            return std::string(name);
    if (mime.rfind(kPrivatePrefix, 0) != 0)
        return std::nullopt;
    std::string type;
    const std::string encoded = mime.substr(std::strlen(kPrivatePrefix));
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '_') {
            type += encoded[i];
            continue;
        }
        // Both digits must be there: in "_4" the index is 0 and 0 + 2 reaches the size 2, so the
        // name is refused, not read past its end.
        if (i + 2 >= encoded.size() || !g_ascii_isxdigit(encoded[i + 1]) || !g_ascii_isxdigit(encoded[i + 2]))
            return std::nullopt;
        type += char(g_ascii_xdigit_value(encoded[i + 1]) * 16 + g_ascii_xdigit_value(encoded[i + 2]));
        // Skips the two digits; the loop's own step passes the underscore.
        i += 2;
    }
    // Checked after decoding, since escapes can spell bytes that the MIME name itself does not
    // show, such as a NUL or broken UTF-8.
    if (!isTypeName(type) || isStandardType(type))
        return std::nullopt;
    return type;
}

PasteboardMime::MimeData PasteboardMime::mimeDataForItems(const std::vector<std::shared_ptr<PasteboardItem>>& items)
{
    MimeData out;
    if (items.empty())
        return out;
    // Every item with every type that has data, for our own windows.
    Array list;
    // A type declared without data is left out of its entry, but the item keeps its place even
    // when the entry is empty, so the number and order of items survive.
    for (const auto& item : items) {
        Dictionary entry;
        for (const auto& type : item->types())
            if (auto data = item->dataForType(type))
                entry[type] = Value(*data);
        list.emplace_back(std::move(entry));
    }
    // When encoding fails the item list is simply not offered; the other forms still go out.
    if (auto bytes = PropertyList::toBinary(Value(std::move(list))))
        out[kItemsMimeType] = stringToBytes(*bytes);
    // The URLs of all items, for everyone.
    std::string uris;
    for (const auto& item : items)
        if (auto url = urlOfItem(*item))
            uris += *url + "\r\n";
    if (!uris.empty())
        out[kURIListMimeType] = stringToBytes(uris);
    // The first item's text and private types.
    const PasteboardItem& first = *items.front();
    // Text and private types of later items travel in the item list alone, because a MIME type can
    // appear once in the map.
    for (const auto& type : first.types()) {
        if (type == kPasteboardTypeURL || type == kPasteboardTypeFileURL)
            continue;
        if (auto data = first.dataForType(type))
            out[mimeTypeForPasteboardType(type)] = *data;
    }
    return out;
}

std::vector<std::shared_ptr<PasteboardItem>> PasteboardMime::itemsFromMimeData(const MimeData& data)
{
    std::vector<std::shared_ptr<PasteboardItem>> items;
    if (auto it = data.find(kItemsMimeType); it != data.end()) {
        auto list = PropertyList::parse(bytesToString(it->second));
        // An empty list counts as no list, so the public forms below still get their turn.
        if (list && list->isArray() && list->size() > 0) {
            bool wellFormed = true;
            for (const auto& entry : list->asArray()) {
                // One entry that is not a dictionary discards the whole list, including the items
                // already built, and reading goes on with the other forms.
                if (!entry.isDictionary()) {
                    wellFormed = false;
                    break;
                }
                auto item = std::make_shared<PasteboardItem>();
                for (const auto& [type, value] : entry.asDictionary()) {
                    if (!isTypeName(type))
                        continue;
                    // Values that are neither data nor strings are dropped, while the item itself
                    // stays.
                    if (value.isData())
                        item->setData(value.asData(), type);
                    else if (value.isString())
                        item->setString(value.asString(), type);
                }
                items.push_back(std::move(item));
            }
            // The other MIME types repeat parts of this list, so they are not added on top.
            if (wellFormed)
                return items;
            items.clear();
        }
    }
    if (auto it = data.find(kURIListMimeType); it != data.end()) {
        // RFC 2483: one URI a line, CR LF ends, "#" starts a comment line.
        const std::string text = bytesToString(it->second);
        std::size_t pos = 0;
        while (pos < text.size()) {
            // Either line-end character ends a line. With "a\r\nb" the search stops at the CR, the
            // LF then yields an empty line that is skipped, and "b" follows.
            std::size_t end = text.find_first_of("\r\n", pos);
            std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? text.size() : end + 1;
            line.erase(0, line.find_first_not_of(" \t"));
            // A NUL that ends the text would otherwise become part of the last URL.
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\0'))
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            auto item = std::make_shared<PasteboardItem>();
            item->setString(line, kPasteboardTypeURL);
            // The scheme is compared without regard to case. A file link is stored under both URL
            // types, so readers asking for either one find it.
            if (g_ascii_strncasecmp(line.c_str(), "file:", 5) == 0)
                item->setString(line, kPasteboardTypeFileURL);
            items.push_back(std::move(item));
        }
    }
    for (const auto& [mime, bytes] : data) {
        if (mime == kItemsMimeType || mime == kURIListMimeType)
            continue;
        auto type = pasteboardTypeForMimeType(mime);
        if (!type)
            continue;
        // Without any URL, the first recognised type makes the single item that the rest then
        // join. Data with no recognised type gives an empty list.
        if (items.empty())
            items.push_back(std::make_shared<PasteboardItem>());
        items.front()->setData(bytes, *type);
    }
    return items;
}

} // namespace orvane
