// Runs inside every web process. The page scripts of the program live in the
// isolated script world "Orvane", which the page's own scripts cannot see; there
// this module installs `orvanePostMessage(body)`. In the page's world it installs
// `orvanePopupPostMessage(body)` for the popup blocker. Both send the body up to the
// browser view stamped with the calling frame's id, whether it is the main frame and
// its security origin, read natively and never from anything the page can write.
//
// Down from the view come calls of page functions in a chosen frame; their arguments
// arrive as JSON values and are passed as values, never pasted into script text.

#include <webkit/webkit-web-process-extension.h>

#include <cstdint>
#include <map>
#include <string>

namespace {

// WebKit matches script worlds by name, so scripts that the browser side adds must name their
// world exactly like this to find `orvanePostMessage`.
constexpr const char* kWorldName = "Orvane";

// What is known of one live frame, kept in `gFrames` under the frame's id. The two counters are
// separate because each script world has its window object cleared on its own. `postFromFrame`
// compares them with the number stored in a function to tell whether that function belongs to the
// current document.
struct FrameEntry {
    WebKitFrame* frame = nullptr; // weak
    guint64 pageId = 0;
    bool isMain = false;
    guint64 generation = 0;       // raised on each page-world window-object-cleared
    guint64 isolatedGeneration = 0;
};

WebKitScriptWorld* gIsolatedWorld = nullptr;
std::map<guint64, FrameEntry> gFrames;

// Weak-reference callback, run while the frame is being destroyed. The frame can no longer be
// asked for its id then, so the id travels in a small heap block, which is freed here after the
// entry is erased.
void frameGone(gpointer data, GObject*)
{
    gFrames.erase(GPOINTER_TO_SIZE(data) ? *static_cast<guint64*>(data) : 0);
    g_free(data);
}

// Finds the frame's entry or makes one at first sight, with both counters at 0. A known id that
// now belongs to another frame object also gets a fresh entry. The reference returned points into
// a `std::map`, so adding other frames does not move it; erasing this frame's entry ends it.
FrameEntry& entryFor(WebKitWebPage* page, WebKitFrame* frame)
{
    guint64 id = webkit_frame_get_id(frame);
    auto it = gFrames.find(id);
    if (it == gFrames.end() || it->second.frame != frame) {
        FrameEntry e;
        e.frame = frame;
        e.pageId = webkit_web_page_get_id(page);
        e.isMain = webkit_frame_is_main_frame(frame);
        gFrames[id] = e;
        auto* key = static_cast<guint64*>(g_malloc(sizeof(guint64)));
        *key = id;
        g_object_weak_ref(G_OBJECT(frame), frameGone, key);
    }
    return gFrames[id];
}

// Returns the text "null" when there is no context or the value is not a string. An opaque origin,
// such as that of a sandboxed frame, serialises to the same text, so the receiver sees both cases
// alike.
std::string originOf(WebKitFrame* frame)
{
    // self.origin in the isolated world: the page cannot redefine it there.
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, gIsolatedWorld);
    if (!ctx)
        return "null";
    JSCValue* v = jsc_context_evaluate(ctx, "self.origin", -1);
    std::string origin = "null";
    if (v && jsc_value_is_string(v)) {
        char* s = jsc_value_to_string(v);
        origin = s;
        g_free(s);
    }
    if (v)
        g_object_unref(v);
    g_object_unref(ctx);
    return origin;
}

// The identity given to one installed function. It holds the frame's id and not a pointer, so a
// function that outlives its frame simply finds no entry. The function owns it and deletes it when
// it is collected.
struct Binding {
    guint64 frameId;
    guint64 generation;
    bool isolated;
    const char* handler;
};

// Sends one message up to the view after checking that the frame is still known, that the function
// belongs to its present document and that the call comes from the expected context. A call that
// fails a check is dropped silently, and the script gets no error.
void postFromFrame(JSCValue* body, Binding* binding)
{
    auto it = gFrames.find(binding->frameId);
    if (it == gFrames.end() || !it->second.frame)
        return;
    FrameEntry& entry = it->second;
    // A stale function kept by the page from an earlier document of the frame.
    if ((binding->isolated ? entry.isolatedGeneration : entry.generation) != binding->generation)
        return;
    // The calling context must be the frame's own context in the world the function was made for.
    // `jsc_context_get_current` lends its result, while the two frame getters return a reference,
    // so only `expected` is released.
    JSCContext* current = jsc_context_get_current();
    JSCContext* expected = binding->isolated ? webkit_frame_get_js_context_for_script_world(entry.frame, gIsolatedWorld)
                                             : webkit_frame_get_js_context(entry.frame);
    bool sameContext = current && expected == current;
    if (expected)
        g_object_unref(expected);
    if (!sameContext)
        return;
    // Gives null for a body with no JSON form, such as undefined; the message then carries the
    // text "null".
    char* json = body ? jsc_value_to_json(body, 0) : nullptr;
    WebKitWebPage* page = nullptr;
    std::string origin = originOf(entry.frame);
    const char* uri = webkit_frame_get_uri(entry.frame);
    // In order: handler name, body as JSON, frame id, main-frame flag, origin and address. The
    // variant copies the strings, which is why `json` can be freed right after.
    GVariant* params = g_variant_new("(sstbss)", binding->handler, json ? json : "null", binding->frameId,
                                     entry.isMain, origin.c_str(), uri ? uri : "");
    g_free(json);
    page = static_cast<WebKitWebPage*>(g_object_get_data(G_OBJECT(entry.frame), "orvane-page"));
    if (!page)
        return;
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("orvane.message", params), nullptr, nullptr, nullptr);
}

// Puts the posting function into one world of a frame. Raising the counter first makes every
// earlier function of that world stale: the first document's function holds 1, and after the next
// clearing the entry says 2, so a call with 1 is dropped.
void installBridge(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, bool isolated)
{
    FrameEntry& entry = entryFor(page, frame);
    g_object_set_data(G_OBJECT(frame), "orvane-page", page);
    guint64 generation = isolated ? ++entry.isolatedGeneration : ++entry.generation;
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* binding = new Binding{webkit_frame_get_id(frame), generation, isolated, isolated ? "orvane" : "orvanePopup"};
    JSCValue* fn = jsc_value_new_function(ctx, nullptr, G_CALLBACK(+[](JSCValue* body, gpointer data) {
        postFromFrame(body, static_cast<Binding*>(data));
    }), binding, [](gpointer d) { delete static_cast<Binding*>(d); }, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(ctx);
    const char* name = isolated ? "orvanePostMessage" : "orvanePopupPostMessage";
    // Configurable but neither writable nor enumerable: a plain assignment does not replace the
    // function, and listing the window's properties does not show it.
    jsc_value_object_define_property_data(global, name, JSC_VALUE_PROPERTY_CONFIGURABLE, fn);
    g_object_unref(global);
    g_object_unref(fn);
    g_object_unref(ctx);
}

// Connected to both worlds, and the world that was cleared decides which of the two functions is
// installed.
void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    installBridge(world, page, frame, world == gIsolatedWorld);
}

// A call of a page function: (frame id or 0 for the main frame, function name, JSON array of arguments).
void callPageFunction(WebKitWebPage* page, WebKitUserMessage* message)
{
    guint64 frameId = 0;
    const char* name = nullptr;
    const char* argsJSON = nullptr;
    // The `&s` strings point into the message's own parameters and are not copied, so they must
    // not be freed or used after the message is gone. The format must match the type exactly,
    // which `pageMessage` checks before calling.
    g_variant_get(webkit_user_message_get_parameters(message), "(t&s&s)", &frameId, &name, &argsJSON);
    WebKitFrame* frame = nullptr;
    guint64 pageId = webkit_web_page_get_id(page);
    // `gFrames` holds the frames of all pages in this process, so the page id is compared too;
    // otherwise a frame id or a request for the main frame could match another page's frame.
    for (auto& [id, e] : gFrames) {
        if (e.pageId == pageId && e.frame && ((frameId == 0 && e.isMain) || id == frameId)) {
            frame = e.frame;
            break;
        }
    }
    // Each path through this function answers once. On success the text is the result as JSON; on
    // failure it is the reason, also written as a JSON string, so the receiver can parse both the
    // same way.
    auto reply = [&](bool ok, const char* json) {
        webkit_user_message_send_reply(message, webkit_user_message_new("orvane.result", g_variant_new("(bs)", ok, json)));
    };
    if (!frame) {
        reply(false, "\"no such frame\"");
        return;
    }
    // The name is looked up in the isolated world, so a function of the same name defined by the
    // page is not found. A missing name gives undefined, which fails the function test.
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, gIsolatedWorld);
    JSCValue* fn = jsc_context_get_value(ctx, name);
    if (!fn || !jsc_value_is_function(fn)) {
        if (fn)
            g_object_unref(fn);
        g_object_unref(ctx);
        reply(false, "\"no such function\"");
        return;
    }
    JSCValue* args = jsc_value_new_from_json(ctx, argsJSON);
    // The array owns its arguments and releases them when it is freed. If the JSON is not an
    // array, it stays empty and the function is called without arguments.
    GPtrArray* list = g_ptr_array_new_with_free_func(g_object_unref);
    if (args && jsc_value_is_array(args)) {
        JSCValue* lengthValue = jsc_value_object_get_property(args, "length");
        int length = jsc_value_to_int32(lengthValue);
        g_object_unref(lengthValue);
        for (int i = 0; i < length; ++i)
            g_ptr_array_add(list, jsc_value_object_get_property_at_index(args, guint(i)));
    }
    JSCValue* result = jsc_value_function_callv(fn, list->len, reinterpret_cast<JSCValue**>(list->pdata));
    // The exception belongs to the context and stays there until cleared. It is cleared below
    // after its text is copied, or the next call in this context would take it for its own.
    JSCException* exception = jsc_context_get_exception(ctx);
    if (exception) {
        char* text = jsc_exception_to_string(exception);
        GString* quoted = g_string_new("\"");
        // Makes the text a JSON string by hand: quotes and backslashes get a backslash, control
        // characters are left out. `a"b` followed by a newline becomes `"a\"b"`. The unsigned cast
        // keeps the bytes of non-ASCII characters, which would otherwise count as negative.
        for (const char* p = text; p && *p; ++p) {
            if (*p == '"' || *p == '\\')
                g_string_append_c(quoted, '\\');
            if ((unsigned char)*p >= 0x20)
                g_string_append_c(quoted, *p);
        }
        g_string_append_c(quoted, '"');
        jsc_context_clear_exception(ctx);
        reply(false, quoted->str);
        g_string_free(quoted, TRUE);
        g_free(text);
    } else {
        // A function that returns nothing still counts as a success and answers "null".
        char* json = result && !jsc_value_is_undefined(result) ? jsc_value_to_json(result, 0) : nullptr;
        reply(true, json ? json : "null");
        g_free(json);
    }
    if (result)
        g_object_unref(result);
    if (args)
        g_object_unref(args);
    g_ptr_array_unref(list);
    g_object_unref(fn);
    g_object_unref(ctx);
}

// TRUE claims the message; FALSE leaves messages with another name or shape to other handlers.
gboolean pageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (g_strcmp0(webkit_user_message_get_name(message), "orvane.call") == 0 &&
        g_variant_is_of_type(webkit_user_message_get_parameters(message), G_VARIANT_TYPE("(tss)"))) {
        callPageFunction(page, message);
        return TRUE;
    }
    return FALSE;
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(pageMessage), nullptr);
}

} // namespace

// WebKit finds this entry point by its exact name when it loads the module. The worlds are hooked
// here, before pages load, so that even the first document gets its functions. The isolated world
// is kept for the life of the process.
extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension* extension, GVariant*)
{
    gIsolatedWorld = webkit_script_world_new_with_name(kWorldName);
    g_signal_connect(gIsolatedWorld, "window-object-cleared", G_CALLBACK(windowObjectCleared), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
