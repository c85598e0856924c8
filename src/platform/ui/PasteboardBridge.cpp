/*
 * Carries pasteboard contents between the application and GDK. Outgoing items become a union of
 * byte providers, one for each MIME type; incoming data is read type by type by a heap-allocated
 * job that finishes with a fresh pasteboard. One shared link, set up by attachGeneralPasteboard,
 * ties the general pasteboard to a clipboard: a local change schedules a publish from an idle
 * callback, and a foreign change of the clipboard empties the general pasteboard. The link's
 * applying flag keeps the bridge's own writes from being taken for new contents.
 */
#include "platform/ui/PasteboardBridge.h"

#include "platform/GRef.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <glib.h>

namespace orvane {

// Answers a new reference that the caller must release or adopt, as publishGeneralPasteboard does.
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
    for (const std::string& mime : knownMimeTypes())
        gdk_content_formats_builder_add_mime_type(builder, mime.c_str());
    // This frees the builder as well; the formats belong to the caller.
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

    // Creates a job that owns itself: it travels through the callbacks as a raw pointer and is
    // deleted in finish(), so every path has to lead to next() or finish().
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
        // When our own items format is offered it is read alone. Otherwise the URI list and the
        // types with a pasteboard counterpart are read in the order offered, and unknown ones are
        // left out.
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
        // One read runs at a time, so current names the type that opened() and spliced() are
        // answering for.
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
        // The target has to be closed because spliced() steals its bytes, which GIO allows only on
        // a closed stream. The operation holds its own references, so the input stream can be
        // released here; the memory stream is released in spliced().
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
        // Zero bytes is a success and stores an empty entry; a failure returns -1.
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
        // The callback is moved out first, since deleting the job destroys its members; nothing
        // may touch the job afterwards.
        auto callback = std::move(done);
        delete this;
        callback(pasteboard);
    }
};

struct GeneralLink {
    GRef<GdkClipboard> clipboard;
    // Holding a reference keeps the address from being reused, so comparing pointers with the
    // clipboard's content is reliable.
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
    // The content is null when another process owns the clipboard, so a null ours must not count
    // as a match.
    if (gdk_clipboard_get_content(clipboard) == link.ours.get() && link.ours)
        return;
    // Someone else holds the clipboard now: our contents are no longer current.
    link.ours = nullptr;
    // Without the flag, clearing would trigger the change handler and publish an empty pasteboard
    // over the new owner's contents.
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
    // Attaching again replaces the earlier link instead of adding second handlers.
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
        // Several writes in one turn of the main loop give one publish: the first sets
        // publishSource and the others return here.
        if (l.applying || l.publishSource || !l.clipboard)
            return;
        l.publishSource = g_idle_add_once([](gpointer) {
            // The source removes itself after this run, so its id is forgotten; a stale id would
            // block later publishes and be handed to g_source_remove.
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
    // Set before the clipboard is claimed, because GDK emits "changed" during the call and
    // clipboardChanged() has to recognise the provider.
    link.ours = provider;
    if (!gdk_clipboard_set_content(link.clipboard, provider))
        link.ours = nullptr;
}

void PasteboardBridge::fetchGeneralPasteboard(std::function<void(Pasteboard&)> done)
{
    auto& link = general();
    // With no clipboard attached, the general pasteboard counts as current and is handed over as
    // it stands.
    bool current = !link.clipboard || (link.ours && gdk_clipboard_get_content(link.clipboard) == link.ours.get());
    if (current) {
        // The idle callback takes a plain pointer, so the function moves to the heap and is
        // deleted after its call. Deferring it keeps done from running inside this method.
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
        // The contents came from the clipboard, so writing them must not schedule a publish.
        // Nothing is recorded in ours, so a later fetch reads the clipboard again.
        l.applying = true;
        pb->clearContents();
        pb->writeObjects(read->pasteboardItems());
        l.applying = false;
        read->releaseGlobally();
        done(*pb);
    });
}

} // namespace orvane
