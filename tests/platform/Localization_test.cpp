#include "platform/Localization.h"

#include "platform/Resources.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace orvane;

TEST(StringTable, ParsesEntriesCommentsAndEscapes)
{
    auto table = StringTable::parse(
        "/* A comment with \"quotes\" = \"not an entry\"; */\n"
        "// a line comment \"x\" = \"y\";\n"
        "\"plain\" = \"Plain text\";\n"
        "  \"spaced\"   =\n  \"Over lines\"  ;\n"
        "\"escapes\" = \"Tab\\tNew\\nQuote\\\"Back\\\\slash\";\n"
        "\"unicode\" = \"\\U00e9t\\u00E9 \\U2026\";\n"
        "\"emoji\" = \"\\UD83D\\UDE00!\";\n"
        "\"utf8\" = \"Déjà vu…\";\n"
        "\"keyOnly\";\n"
        "\"format\" = \"%@ of %d\";\n"
        "\"dup\" = \"first\";\n"
        "\"dup\" = \"second\";\n");
    std::map<std::string, std::string> expected = {
        {"plain", "Plain text"},
        {"spaced", "Over lines"},
        {"escapes", "Tab\tNew\nQuote\"Back\\slash"},
        {"unicode", "\xC3\xA9t\xC3\xA9 \xE2\x80\xA6"},
        {"emoji", "\xF0\x9F\x98\x80!"},
        {"utf8", "Déjà vu…"},
        {"keyOnly", "keyOnly"},
        {"format", "%@ of %d"},
        {"dup", "second"},
    };
    EXPECT_EQ(table, expected);
    for (const auto& [key, value] : table)
        EXPECT_TRUE(g_utf8_validate(value.data(), gssize(value.size()), nullptr)) << key;
}

TEST(StringTable, SkipsMalformedEntriesAndKeepsTheRest)
{
    struct Case {
        const char* text;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"\"a\" = unquoted; \"b\" = \"B\";", {{"b", "B"}}},
        {"garbage; \"b\" = \"B\";", {{"b", "B"}}},
        {"\"b\" = \"B\"; \"open\" = \"never closed", {{"b", "B"}}},
        {"\"b\" = \"B\" /* unterminated comment", {{"b", "B"}}},
        {"", {}},
        {"\"lone\\U12", {}},
        {"\"half\" = \"\\UD83D alone\";", {{"half", "\xEF\xBF\xBD alone"}}}, // a lone surrogate becomes U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringTable::parse(c.text), c.expected) << c.text;
}

TEST(Localization, MissingKeysComeBackUnchanged)
{
    EXPECT_EQ(localizedString("UntitledPageTitle"), "Untitled");
    EXPECT_EQ(localizedString("No such key, shown as is"), "No such key, shown as is");
    EXPECT_EQ(localizedString("UntitledPageTitle", "NoSuchTable"), "UntitledPageTitle");
    EXPECT_EQ(localizedString(""), "");
}

TEST(Localization, EveryAreaFileOfATableResolvesWithoutConflicts)
{
    // Each area adds its keys in "<Table>-<area>.strings"; a key defined twice
    // with different texts would make one of them silently lose.
    int checked = 0;
    for (const auto& rel : Resources::all()) {
        if (rel.rfind("strings/", 0) != 0 || rel.size() < 8 || rel.compare(rel.size() - 8, 8, ".strings") != 0)
            continue;
        std::string file = rel.substr(8, rel.size() - 16);
        std::string tableName = file.substr(0, file.find('-'));
        auto text = Resources::data(rel);
        ASSERT_TRUE(text) << rel;
        for (const auto& [key, value] : StringTable::parse(*text)) {
            EXPECT_EQ(localizedString(key, tableName), value) << key << " in " << rel;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}
