/*
 * Turns a WebKit user message into a script message for mTarget. decode checks the name and the
 * parameter type before it unpacks anything, then converts the JSON body into a Value tree.
 */
#include "web/ui/QVScriptMessageProxy.h"

#include "web/ui/QVBrowserView.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

// Recurses through arrays and objects. The parser stores 5 as unsigned and -5 as signed, hence two
// integer cases; null becomes an empty Value.
Value fromJSON(const nlohmann::json& j)
{
    switch (j.type()) {
    case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(j.get<long long>());
    case nlohmann::json::value_t::number_unsigned: return Value(j.get<unsigned long long>());
    case nlohmann::json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
        Array a;
        for (const auto& e : j)
            a.push_back(fromJSON(e));
        return Value(std::move(a));
    }
    case nlohmann::json::value_t::object: {
        Dictionary d;
        for (auto it = j.begin(); it != j.end(); ++it)
            d[it.key()] = fromJSON(it.value());
        return Value(std::move(d));
    }
    default: return Value();
    }
}

} // namespace

Value valueFromJSON(const std::string& text)
{
    // With exceptions off, malformed text gives a discarded result, which ends as the same empty
    // Value as a JSON null.
    auto j = nlohmann::json::parse(text, nullptr, false);
    return j.is_discarded() ? Value() : fromJSON(j);
}

bool QVScriptMessageProxy::decode(WebKitUserMessage* message, Message& out)
{
    if (g_strcmp0(webkit_user_message_get_name(message), "orvane.message") != 0)
        return false;
    GVariant* params = webkit_user_message_get_parameters(message);
    // Must come before unpacking, as g_variant_get requires a format that matches the value's
    // type.
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sstbss)")))
        return false;
    const char *handler, *json, *origin, *url;
    guint64 frameId;
    gboolean isMain;
    // "&s" lends pointers into the variant, so the strings are copied into the message below.
    g_variant_get(params, "(&s&stb&s&s)", &handler, &json, &frameId, &isMain, &origin, &url);
    out.handler = handler;
    out.body = valueFromJSON(json);
    out.frame.id = frameId;
    out.frame.isMainFrame = isMain;
    out.frame.origin = QVScriptFrame::originStringFrom(origin);
    out.frame.url = url;
    return true;
}

bool QVScriptMessageProxy::userMessageReceived(WebKitWebView* webView, WebKitUserMessage* message)
{
    Message m;
    if (!decode(message, m))
        return false;
    if (mTarget)
        mTarget->didReceiveScriptMessage(webView, m.handler, m.body, m.frame);
    // A message of the right form counts as handled even when no target is set.
    return true;
}

} // namespace orvane
