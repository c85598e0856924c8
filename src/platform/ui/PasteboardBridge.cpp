#include "platform/ui/PasteboardBridge.h"

#include "platform/GRef.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <glib.h>

namespace orvane {

namespace {

constexpr const char* kPrivatePrefix = "application/x-orvane-type.";

// Readable MIME types for the types of the link format and of bookmark drags.
const std::pair<const char*, const char*> kKnownTypes[] = {
    {"WebURLsWithTitlesPboardType", "application/x-orvane-urls-with-titles"},
    {"CorePasteboardFlavorType 0x75726C20", "application/x-orvane-url"},
    {"CorePasteboardFlavorType 0x75726C6E", "application/x-orvane-url-name"},
    {"CorePasteboardFlavorType 0x75726C64", "application/x-orvane-url-description"},
    {"OrvaneBookmarkType", "application/x-orvane-bookmarks"},
};

bool isStandardType(const std::string& type)
{
    return type == kPasteboardTypeURL || type == kPasteboardTypeFileURL || type == kPasteboardTypeString;
}

std::string bytesToString(const Data& d) { return std::string(d.begin(), d.end()); }
Data stringToBytes(const std::string& s) { return Data(s.begin(), s.end()); }

std::optional<std::string> urlOfItem(const PasteboardItem& item)
{
    if (auto u = item.stringForType(kPasteboardTypeFileURL))
        return u;
    return item.stringForType(kPasteboardTypeURL);
}

} // namespace

std::string PasteboardBridge::mimeTypeForPasteboardType(const std::string& type)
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

std::optional<std::string> PasteboardBridge::pasteboardTypeForMimeType(const std::string& mime)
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
        if (i + 2 >= encoded.size() || !g_ascii_isxdigit(encoded[i + 1]) || !g_ascii_isxdigit(encoded[i + 2]))
            return std::nullopt;
        type += char(g_ascii_xdigit_value(encoded[i + 1]) * 16 + g_ascii_xdigit_value(encoded[i + 2]));
        i += 2;
    }
    if (type.empty() || isStandardType(type))
        return std::nullopt;
    return type;
}

PasteboardBridge::MimeData PasteboardBridge::mimeDataForItems(const std::vector<std::shared_ptr<PasteboardItem>>& items)
{
    MimeData out;
    if (items.empty())
        return out;
    // Every item with every type that has data, for our own windows.
    Array list;
    for (const auto& item : items) {
        Dictionary entry;
        for (const auto& type : item->types())
            if (auto data = item->dataForType(type))
                entry[type] = Value(*data);
        list.emplace_back(std::move(entry));
    }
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
    for (const auto& type : first.types()) {
        if (type == kPasteboardTypeURL || type == kPasteboardTypeFileURL)
            continue;
        if (auto data = first.dataForType(type))
            out[mimeTypeForPasteboardType(type)] = *data;
    }
    return out;
}

std::vector<std::shared_ptr<PasteboardItem>> PasteboardBridge::itemsFromMimeData(const MimeData& data)
{
    std::vector<std::shared_ptr<PasteboardItem>> items;
    if (auto it = data.find(kItemsMimeType); it != data.end()) {
        auto list = PropertyList::parse(bytesToString(it->second));
        if (list && list->isArray() && list->size() > 0) {
            bool wellFormed = true;
            for (const auto& entry : list->asArray()) {
                if (!entry.isDictionary()) {
                    wellFormed = false;
                    break;
                }
                auto item = std::make_shared<PasteboardItem>();
                for (const auto& [type, value] : entry.asDictionary()) {
                    if (value.isData())
                        item->setData(value.asData(), type);
                    else if (value.isString())
                        item->setString(value.asString(), type);
                }
                items.push_back(std::move(item));
            }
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
            std::size_t end = text.find_first_of("\r\n", pos);
            std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? text.size() : end + 1;
            line.erase(0, line.find_first_not_of(" \t"));
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\0'))
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            auto item = std::make_shared<PasteboardItem>();
            item->setString(line, kPasteboardTypeURL);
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
        if (items.empty())
            items.push_back(std::make_shared<PasteboardItem>());
        items.front()->setData(bytes, *type);
    }
    return items;
}

GdkContentProvider* PasteboardBridge::newContentProviderForItems(const std::vector<std::shared_ptr<PasteboardItem>>& items)
{
    std::vector<GdkContentProvider*> providers;
    for (const auto& [mime, bytes] : mimeDataForItems(items)) {
        GBytes* b = g_bytes_new(bytes.data(), bytes.size());
        providers.push_back(gdk_content_provider_new_for_bytes(mime.c_str(), b));
        g_bytes_unref(b);
    }
    // The union takes over the references.
    return gdk_content_provider_new_union(providers.data(), providers.size());
}

GdkContentProvider* PasteboardBridge::newContentProvider(Pasteboard& pasteboard)
{
    // Data the owner only declared is asked for now, while it can still answer.
    for (const auto& type : pasteboard.types())
        (void)pasteboard.dataForType(type);
    return newContentProviderForItems(pasteboard.pasteboardItems());
}

GdkContentFormats* PasteboardBridge::newDropFormats()
{
    GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
    for (const char* mime : {kItemsMimeType, kURIListMimeType, kTextMimeType})
        gdk_content_formats_builder_add_mime_type(builder, mime);
    for (const auto& known : kKnownTypes)
        gdk_content_formats_builder_add_mime_type(builder, known.second);
    return gdk_content_formats_builder_free_to_formats(builder);
}

// ---- asynchronous reads

namespace {

// Reads the wanted MIME types one after the other from a clipboard or a drop.
struct ReadJob {
    GRef<GObject> source;
    bool isDrop = false;
    std::deque<std::string> pending;
    std::string current;
    PasteboardBridge::MimeData results;
    PasteboardBridge::PasteboardCallback done;

    static void start(GObject* source, bool isDrop, PasteboardBridge::PasteboardCallback done)
    {
        auto* job = new ReadJob;
        job->source = retainGRef(source);
        job->isDrop = isDrop;
        job->done = std::move(done);
        GdkContentFormats* formats = isDrop ? gdk_drop_get_formats(GDK_DROP(source))
                                            : gdk_clipboard_get_formats(GDK_CLIPBOARD(source));
        gsize count = 0;
        const char* const* mimes = formats ? gdk_content_formats_get_mime_types(formats, &count) : nullptr;
        auto offered = [&](const std::string& m) {
            for (gsize i = 0; i < count; ++i)
                if (m == mimes[i])
                    return true;
            return false;
        };
        if (offered(PasteboardBridge::kItemsMimeType)) {
            job->pending.push_back(PasteboardBridge::kItemsMimeType);
        } else {
            for (gsize i = 0; i < count; ++i) {
                std::string m = mimes[i];
                if (m == PasteboardBridge::kURIListMimeType || PasteboardBridge::pasteboardTypeForMimeType(m))
                    job->pending.push_back(m);
            }
        }
        // Finish from the main loop even when there is nothing to read.
        g_idle_add_once([](gpointer d) { static_cast<ReadJob*>(d)->next(); }, job);
    }

    void next()
    {
        if (pending.empty()) {
            finish();
            return;
        }
        current = pending.front();
        pending.pop_front();
        const char* mimes[] = {current.c_str(), nullptr};
        if (isDrop)
            gdk_drop_read_async(GDK_DROP(source.get()), mimes, G_PRIORITY_DEFAULT, nullptr, &ReadJob::opened, this);
        else
            gdk_clipboard_read_async(GDK_CLIPBOARD(source.get()), mimes, G_PRIORITY_DEFAULT, nullptr, &ReadJob::opened,
                                     this);
    }

    static void opened(GObject* object, GAsyncResult* result, gpointer data)
    {
        auto* job = static_cast<ReadJob*>(data);
        GError* error = nullptr;
        GInputStream* stream = job->isDrop ? gdk_drop_read_finish(GDK_DROP(object), result, nullptr, &error)
                                           : gdk_clipboard_read_finish(GDK_CLIPBOARD(object), result, nullptr, &error);
        if (!stream) {
            Log::warning("Pasteboard read of %s failed: %s", job->current.c_str(), error ? error->message : "?");
            g_clear_error(&error);
            job->next();
            return;
        }
        GOutputStream* memory = g_memory_output_stream_new_resizable();
        g_output_stream_splice_async(memory, stream,
                                     GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE
                                                              | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                     G_PRIORITY_DEFAULT, nullptr, &ReadJob::spliced, job);
        g_object_unref(stream);
    }

    static void spliced(GObject* object, GAsyncResult* result, gpointer data)
    {
        auto* job = static_cast<ReadJob*>(data);
        GError* error = nullptr;
        gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(object), result, &error);
        if (n >= 0) {
            GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(object));
            gsize size = 0;
            auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
            job->results[job->current] = Data(p, p + size);
            g_bytes_unref(bytes);
        } else {
            Log::warning("Pasteboard read of %s failed: %s", job->current.c_str(), error ? error->message : "?");
            g_clear_error(&error);
        }
        g_object_unref(object);
        job->next();
    }

    void finish()
    {
        auto pasteboard = Pasteboard::pasteboardWithUniqueName();
        auto items = PasteboardBridge::itemsFromMimeData(results);
        if (!items.empty())
            pasteboard->writeObjects(items);
        auto callback = std::move(done);
        delete this;
        callback(pasteboard);
    }
};

struct GeneralLink {
    GRef<GdkClipboard> clipboard;
    GRef<GdkContentProvider> ours; // what we last offered
    std::uint64_t changeToken = 0;
    gulong changedHandler = 0;
    guint publishSource = 0;
    bool applying = false;          // writing into the general pasteboard ourselves
};

GeneralLink& general()
{
    static GeneralLink link;
    return link;
}

void clipboardChanged(GdkClipboard* clipboard, gpointer)
{
    auto& link = general();
    if (gdk_clipboard_get_content(clipboard) == link.ours.get() && link.ours)
        return;
    // Someone else holds the clipboard now: our contents are no longer current.
    link.ours = nullptr;
    link.applying = true;
    Pasteboard::generalPasteboard()->clearContents();
    link.applying = false;
}

} // namespace

void PasteboardBridge::readClipboard(GdkClipboard* clipboard, PasteboardCallback done)
{
    ReadJob::start(G_OBJECT(clipboard), false, std::move(done));
}

void PasteboardBridge::readDrop(GdkDrop* drop, PasteboardCallback done)
{
    ReadJob::start(G_OBJECT(drop), true, std::move(done));
}

void PasteboardBridge::attachGeneralPasteboard(GdkClipboard* clipboard)
{
    detachGeneralPasteboard();
    if (!clipboard) {
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return;
        clipboard = gdk_display_get_clipboard(display);
    }
    auto& link = general();
    link.clipboard = retainGRef(clipboard);
    link.changedHandler = g_signal_connect(clipboard, "changed", G_CALLBACK(clipboardChanged), nullptr);
    link.changeToken = Pasteboard::generalPasteboard()->addChangeHandler([](Pasteboard&) {
        auto& l = general();
        if (l.applying || l.publishSource || !l.clipboard)
            return;
        l.publishSource = g_idle_add_once([](gpointer) {
            general().publishSource = 0;
            publishGeneralPasteboard();
        }, nullptr);
    });
}

void PasteboardBridge::detachGeneralPasteboard()
{
    auto& link = general();
    if (link.publishSource)
        g_source_remove(link.publishSource);
    link.publishSource = 0;
    if (link.changeToken)
        Pasteboard::generalPasteboard()->removeChangeHandler(link.changeToken);
    link.changeToken = 0;
    if (link.clipboard && link.changedHandler)
        g_signal_handler_disconnect(link.clipboard, link.changedHandler);
    link.changedHandler = 0;
    link.clipboard = nullptr;
    link.ours = nullptr;
}

void PasteboardBridge::publishGeneralPasteboard()
{
    auto& link = general();
    if (!link.clipboard)
        return;
    auto pb = Pasteboard::generalPasteboard();
    link.applying = true; // an owner's lazily provided data is no new contents
    GRef<GdkContentProvider> provider = adoptGRef(newContentProvider(*pb));
    link.applying = false;
    link.ours = provider;
    if (!gdk_clipboard_set_content(link.clipboard, provider))
        link.ours = nullptr;
}

void PasteboardBridge::fetchGeneralPasteboard(std::function<void(Pasteboard&)> done)
{
    auto& link = general();
    bool current = !link.clipboard || (link.ours && gdk_clipboard_get_content(link.clipboard) == link.ours.get());
    if (current) {
        auto* heap = new std::function<void(Pasteboard&)>(std::move(done));
        g_idle_add_once([](gpointer d) {
            auto* fn = static_cast<std::function<void(Pasteboard&)>*>(d);
            (*fn)(*Pasteboard::generalPasteboard());
            delete fn;
        }, heap);
        return;
    }
    readClipboard(link.clipboard, [done = std::move(done)](std::shared_ptr<Pasteboard> read) {
        auto& l = general();
        auto pb = Pasteboard::generalPasteboard();
        l.applying = true;
        pb->clearContents();
        pb->writeObjects(read->pasteboardItems());
        l.applying = false;
        read->releaseGlobally();
        done(*pb);
    });
}

} // namespace orvane
