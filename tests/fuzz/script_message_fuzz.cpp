// Feeds arbitrary bytes to the decoder of the web process's messages: the first
// byte chooses between the serialised message parameters and the JSON text of a
// value they carry.
#include "platform/PropertyList.h"
#include "web/view/QVScriptMessage.h"

#include <cstddef>
#include <cstdint>
#include <glib.h>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        Value v = valueFromJSON(rest);
        (void)v.debugDescription();
        (void)PropertyList::toCheckedXML(Value::array({v}));
        return 0;
    }
    GBytes* bytes = g_bytes_new(rest.data(), rest.size());
    GVariant* params = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("(sstbss)"), bytes, FALSE));
    g_bytes_unref(bytes);
    QVScriptMessage message;
    if (QVScriptMessage::decodeParameters(params, message))
        (void)message.body.debugDescription();
    g_variant_unref(params);
    return 0;
}
