/*
 * Turns the parameters of a web-process message into a handler name, a value tree and a frame.
 * decodeParameters checks the variant's type, then passes the JSON text to valueFromJSON, which
 * parses it and copies the tree under a depth limit. Unusable JSON leaves a null body, but the
 * message itself still decodes.
 */
#include "web/view/QVScriptMessage.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

// The parser builds its tree without recursion; this walk is bounded instead.
bool fromJSON(const nlohmann::json& j, int depth, Value& out)
{
    // The outermost value has depth 0, so in [[1]] the number is at depth 2. One value too deep
    // fails the whole text, not just its branch.
    if (depth > kMaxJSONDepth)
        return false;
    switch (j.type()) {
    case nlohmann::json::value_t::boolean: out = Value(j.get<bool>()); return true;
    case nlohmann::json::value_t::number_integer: out = Value(j.get<long long>()); return true;
    case nlohmann::json::value_t::number_unsigned: out = Value(j.get<unsigned long long>()); return true;
    case nlohmann::json::value_t::number_float: out = Value(j.get<double>()); return true;
    case nlohmann::json::value_t::string: out = Value(j.get<std::string>()); return true;
    case nlohmann::json::value_t::array: {
        Array a;
        a.reserve(j.size());
        for (const auto& e : j) {
            a.emplace_back();
            if (!fromJSON(e, depth + 1, a.back()))
                return false;
        }
        out = Value(std::move(a));
        return true;
    }
    case nlohmann::json::value_t::object: {
        Dictionary d;
        for (auto it = j.begin(); it != j.end(); ++it)
            if (!fromJSON(it.value(), depth + 1, d[it.key()]))
                return false;
        out = Value(std::move(d));
        return true;
    }
    default: out = Value(); return true;
    }
}

} // namespace

Value valueFromJSON(const std::string& text)
{
    // The last argument turns exceptions off: bad text gives a discarded value instead of a throw.
    auto j = nlohmann::json::parse(text, nullptr, false);
    Value v;
    if (j.is_discarded() || !fromJSON(j, 0, v))
        return Value();
    return v;
}

bool QVScriptMessage::decodeParameters(GVariant* params, QVScriptMessage& out)
{
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sstbss)")))
        return false;
    const char *handler, *json, *origin, *url;
    guint64 frameId;
    gboolean isMain;
    // The "&s" strings are borrowed from params and are valid only as long as it is, so each is
    // copied or converted into out.
    g_variant_get(params, "(&s&stb&s&s)", &handler, &json, &frameId, &isMain, &origin, &url);
    out.handler = handler;
    out.body = valueFromJSON(json);
    out.frame.id = frameId;
    out.frame.isMainFrame = isMain;
    out.frame.origin = QVScriptFrame::originStringFrom(origin);
    out.frame.url = url;
    return true;
}

} // namespace orvane
