/*
 * Checks the two steps that turn a message from the web process into program values: parsing JSON
 * text under a depth limit, and unpacking the GVariant that carries handler, body and frame
 * details. The body inside the variant is JSON text and comes out as a parsed Value.
 */
#include "web/view/QVScriptMessage.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(QVScriptMessage, JSONValuesAreBoundedInDepth)
{
    auto nested = [](int levels, const char* open, const char* close) {
        std::string s;
        for (int i = 0; i < levels; ++i)
            s += open;
        s += "1";
        for (int i = 0; i < levels; ++i)
            s += close;
        return s;
    };
    EXPECT_EQ(valueFromJSON(nested(2, "[", "]")), Value::array({Value::array({1})}));
    // The limit itself still parses; one level more gives null.
    EXPECT_TRUE(valueFromJSON(nested(kMaxJSONDepth, "[", "]")).isArray());
    // Deeper text from the web process is refused as a whole, not half read.
    for (int levels : {kMaxJSONDepth + 1, 200000}) {
        EXPECT_TRUE(valueFromJSON(nested(levels, "[", "]")).isNull()) << levels;
        EXPECT_TRUE(valueFromJSON(nested(levels, "{\"k\":", "}")).isNull()) << levels;
    }
    // Text that breaks off early gives null as well, not the part read so far.
    EXPECT_TRUE(valueFromJSON("{\"a\": [1, ").isNull());
    EXPECT_EQ(valueFromJSON("{\"a\": [true, null, \"x\", 2.5]}"),
              Value::dictionary({{"a", Value::array({true, Value(), "x", 2.5})}}));
}

TEST(QVScriptMessage, DecodesOnlyTheExtensionsMessageParameters)
{
    // The guint64 cast matters because "t" reads 64 bits from the variable arguments. Sinking the
    // floating reference lets the unref below release the variant.
    GVariant* good = g_variant_ref_sink(
        g_variant_new("(sstbss)", "orvane", "{\"type\": \"x\"}", guint64(7), TRUE, "https://a.example:8443", "https://a.example:8443/p"));
    QVScriptMessage m;
    ASSERT_TRUE(QVScriptMessage::decodeParameters(good, m));
    EXPECT_EQ(m.handler, "orvane");
    EXPECT_EQ(m.body, Value::dictionary({{"type", "x"}}));
    EXPECT_EQ(m.frame.id, 7u);
    EXPECT_TRUE(m.frame.isMainFrame);
    EXPECT_EQ(m.frame.origin, std::optional<std::string>("https://a.example:8443"));
    g_variant_unref(good);

    // A variant of another type is refused before its fields are used, and so is a null pointer.
    GVariant* wrong = g_variant_ref_sink(g_variant_new("(ss)", "orvane", "{}"));
    EXPECT_FALSE(QVScriptMessage::decodeParameters(wrong, m));
    EXPECT_FALSE(QVScriptMessage::decodeParameters(nullptr, m));
    g_variant_unref(wrong);
}
