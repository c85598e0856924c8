/*
 * Tests the parser of string tables and the look-up built on it, then holds the program's own
 * sources against the shipped tables. For the latter, a small scanner strips comments from each
 * source file, finds calls of the listed look-up functions, splits their arguments and collects
 * the keys written as literals. Each key must exist in the table its call names. Calls whose key
 * or table is only known at run time are passed over. The list of functions and the list of
 * exceptions are checked as well, so neither can go stale unnoticed.
 */
#include "platform/Localization.h"

#include "platform/Resources.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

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
    // A \U escape takes four hex digits in either case, so \U00e9t is é followed by a plain t. The
    // pair D83D DE00 joins into the single character U+1F600, four bytes in UTF-8. A key without a
    // value stands for itself, and the later of two equal keys wins.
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
    // A broken entry costs only the text up to its semicolon, so "b" after it survives. A string
    // still open at the end yields nothing, yet a complete "b" = "B" counts even when an
    // unterminated comment takes the place of its semicolon.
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
    // The key exists in the default table, yet a table that does not exist gives back the key
    // itself: there is no fallback from one table to another.
    EXPECT_EQ(localizedString("UntitledPageTitle", "NoSuchTable"), "UntitledPageTitle");
    EXPECT_EQ(localizedString(""), "");
}

TEST(Localization, EveryAreaFileOfATableResolvesWithoutConflicts)
{
    // Each area adds its keys in "<Table>-<area>.strings"; a key defined twice
    // with different texts would make one of them silently lose.
    int checked = 0;
    for (const auto& rel : Resources::all()) {
        // Calling rfind with position 0 tests for the prefix without searching further.
        if (rel.rfind("strings/", 0) != 0 || rel.size() < 8 || rel.compare(rel.size() - 8, 8, ".strings") != 0)
            continue;
        // Drops the 8 characters of "strings/" and the 8 of ".strings":
        // "strings/Localizable-menus.strings" has 33 characters, which leaves the 17 of
        // "Localizable-menus". The table is the part before the first hyphen, or the whole name if
        // there is none.
        std::string file = rel.substr(8, rel.size() - 16);
        std::string tableName = file.substr(0, file.find('-'));
        auto text = Resources::data(rel);
        ASSERT_TRUE(text) << rel;
        for (const auto& [key, value] : StringTable::parse(*text)) {
            EXPECT_EQ(localizedString(key, tableName), value) << key << " in " << rel;
            ++checked;
        }
    }
    // An empty resource list would otherwise pass without a single comparison.
    EXPECT_GT(checked, 0);
}

namespace {

// The cast is needed because isalnum is undefined for negative values, which the bytes of
// non-ASCII text can be where char is signed.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The end (one past the closing quote) of the string or character literal that
// starts at `i`.
std::size_t literalEnd(const std::string& s, std::size_t i)
{
    const char quote = s[i];
    std::size_t j = i + 1;
    // A backslash skips the next character too, so in "a\"b" the inner quote does not end the
    // literal and the result is 6. A line break stops the scan, which keeps an unclosed quote from
    // swallowing the rest of the file.
    while (j < s.size() && s[j] != quote && s[j] != '\n')
        j += s[j] == '\\' ? 2 : 1;
    // The cap covers a literal that runs to the end of the text, where j + 1 would point past it.
    return std::min(j + 1, s.size());
}

// A quote that opens a literal: a double quote, or a single quote that is not a
// digit separator (1'000).
bool opensLiteral(const std::string& s, std::size_t i)
{
    return s[i] == '"' || (s[i] == '\'' && (i == 0 || !isWordChar(s[i - 1])));
}

// Source text without its comments. String and character literals stay as they
// are; raw string literals become empty ones (no text is looked up by one).
std::string withoutComments(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 2, "//") == 0) {
            i = std::min(s.find('\n', i), s.size());
        } else if (s.compare(i, 2, "/*") == 0) {
            std::size_t end = s.find("*/", i + 2);
            // A space takes the comment's place so that the words on either side do not run
            // together.
            out += ' ';
            i = end == std::string::npos ? s.size() : end + 2;
        } else if (s.compare(i, 2, "R\"") == 0 && (i == 0 || !isWordChar(s[i - 1]))) {
            std::size_t open = s.find('(', i + 2);
            // Rebuilds the closing mark from the delimiter: for R"x( it is )x", so a plain )"
            // inside the raw text does not end it.
            std::string close = open == std::string::npos ? "" : ")" + s.substr(i + 2, open - i - 2) + "\"";
            std::size_t end = open == std::string::npos ? std::string::npos : s.find(close, open);
            out += "\"\"";
            i = end == std::string::npos ? s.size() : end + close.size();
        } else if (opensLiteral(s, i)) {
            std::size_t end = literalEnd(s, i);
            out.append(s, i, end - i);
            i = end;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The arguments of the call whose opening parenthesis is at `open`, split at the
// commas outside brackets and literals, each trimmed.
std::vector<std::string> callArguments(const std::string& s, std::size_t open)
{
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    // Also runs at the closing parenthesis, so a call without arguments gives one empty string,
    // not an empty list.
    auto finish = [&] {
        std::size_t b = current.find_first_not_of(" \t\n");
        std::size_t e = current.find_last_not_of(" \t\n");
        args.push_back(b == std::string::npos ? std::string() : current.substr(b, e - b + 1));
        current.clear();
    };
    for (std::size_t i = open + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (opensLiteral(s, i)) {
            std::size_t end = literalEnd(s, i);
            current.append(s, i, end - i);
            // One short of the end, because the loop's own increment follows.
            i = end - 1;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // At depth 0 this bracket closes the call itself. With f(a, g(b, c)) the inner commas
            // are seen at depth 1, so the result is "a" and "g(b, c)".
            if (depth == 0) {
                finish();
                return args;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            finish();
            continue;
        }
        current += c;
    }
    return {}; // the call never closes
}

// The keys an argument names by literal: the literal itself, or each literal
// branch of a choice (c ? "A" : d ? "B" : "C"). A literal that is only part of
// an expression ("prefix." + name) names no key.
std::vector<std::string> literalKeys(const std::string& argument)
{
    // Only what decides whether a literal stands alone is told apart; the rest of the expression
    // is Other.
    enum Kind { Literal, Question, Colon, Other };
    std::vector<std::pair<Kind, std::string>> tokens;
    for (std::size_t i = 0; i < argument.size();) {
        const char c = argument[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '"') {
            std::size_t end = literalEnd(argument, i);
            std::string text;
            for (std::size_t j = i + 1; j + 1 < end; ++j) {
                if (argument[j] == '\\' && j + 2 < end) {
                    const char e = argument[++j];
                    // Keys are compared with parsed table keys, so escapes have to be decoded here
                    // too. Other than \n and \t, the escaped character stands for itself, as in \"
                    // and \\.
                    text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    text += argument[j];
                }
            }
            if (!tokens.empty() && tokens.back().first == Literal)
                tokens.back().second += text; // "adjacent" "literals" join
            else
                tokens.emplace_back(Literal, text);
            i = end;
        } else if (argument.compare(i, 2, "::") == 0) {
            // Taken as one token, so that the scope operator in A::b is not mistaken for the colon
            // of a choice.
            tokens.emplace_back(Other, "::");
            i += 2;
        } else {
            tokens.emplace_back(c == '?' ? Question : c == ':' ? Colon : Other, std::string(1, c));
            ++i;
        }
    }
    std::vector<std::string> keys;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].first != Literal)
            continue;
        // In c ? "A" : "B" the first literal sits between Question and Colon, the second between
        // Colon and the end, so both count. In "prefix." + name the literal is followed by Other
        // and is dropped, as is one that is compared with in a condition.
        const bool afterChoice = k == 0 || tokens[k - 1].first == Question || tokens[k - 1].first == Colon;
        const bool beforeBranchEnd = k + 1 == tokens.size() || tokens[k + 1].first == Colon;
        if (afterChoice && beforeBranchEnd)
            keys.push_back(tokens[k].second);
    }
    return keys;
}

// The literal a name is defined as in a file (constexpr const char* kTable = "Localizable";).
std::optional<std::string> literalOfName(const std::string& text, const std::string& name)
{
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        // Skips hits inside longer names, such as kTable within kTableName.
        if ((at > 0 && isWordChar(text[at - 1])) || (at + name.size() < text.size() && isWordChar(text[at + name.size()])))
            continue;
        // Skipping brackets as well lets an array definition, kTable[] = "...", match like a
        // pointer.
        std::size_t i = text.find_first_not_of(" \t\n[]", at + name.size());
        if (i == std::string::npos || text[i] != '=' || text.compare(i, 2, "==") == 0)
            continue;
        i = text.find_first_not_of(" \t\n", i + 1);
        if (i == std::string::npos || text[i] != '"')
            continue;
        auto keys = literalKeys(text.substr(i, literalEnd(text, i) - i));
        if (keys.size() == 1)
            return keys.front();
    }
    return std::nullopt;
}

// The keys of a table, from all of its files.
std::set<std::string> tableKeys(const std::string& table)
{
    std::set<std::string> keys;
    for (const auto& rel : Resources::all()) {
        if (rel.rfind("strings/" + table, 0) != 0)
            continue;
        const std::string rest = rel.substr(8 + table.size());
        // The prefix test alone lets a longer table name through: for table "Local",
        // "Localizable.strings" leaves "izable.strings", which is refused here. What remains must
        // be the bare extension or a hyphen, an area and the extension.
        if (rest != ".strings" && !(rest[0] == '-' && rest.size() > 8 && rest.compare(rest.size() - 8, 8, ".strings") == 0))
            continue;
        if (auto text = Resources::data(rel))
            for (const auto& [key, value] : StringTable::parse(*text))
                keys.insert(key);
    }
    return keys;
}

// A function that looks up the text of its argument's key.
struct LookUp {
    const char* file;      // the one file it is used in; nullptr: every file
    const char* name;      // as it is called
    // Counted from 0, so ToolbarEditing::titledList has its key in the second argument.
    std::size_t keyArgument;
    bool tableArgument;    // the table is the next argument ("Localizable" when absent)
};

const LookUp kLookUps[] = {
    {nullptr, "localizedString", 0, true},
    {nullptr, "AppStrings::text", 0, false},
    {nullptr, "AppStrings::format", 0, false},
    {nullptr, "BrowserToolbarModel::locationToolTipWithFormat", 0, false},
    {nullptr, "ToolbarEditing::titledList", 1, false},
    // Helpers of one file: the key goes on to one of the look-ups above.
    {"ApplicationMenus.cpp", "add", 1, false},
    {"ApplicationMenus.cpp", "submenu", 0, false},
    {"MainController.cpp", "text", 0, false},
    {"ContentDispatchChooser.cpp", "format", 0, false},
    {"PageContextMenu.cpp", "format1", 0, false},
    {"PageContextMenu.cpp", "add", 1, false},
    {"PageInfo.cpp", "fill", 0, false},
    {"HistoryViewRules.cpp", "add", 0, false},
    {"HistoryViewRules.cpp", "addWithShiftAlternate", 0, false},
    {"BookmarkViewRules.cpp", "add", 1, false},
    {"BookmarkViewRules.cpp", "addWithAlternate", 0, false},
    {"BookmarkFolder.cpp", "setActionName", 0, false},
    {"BookmarkImportDlgController.cpp", "text", 0, false},
    {"BookmarkImportDlgController.cpp", "button", 0, false},
    {"BookmarkInfoController.cpp", "row", 1, false},
    {"BookmarkInfoController.cpp", "valueRow", 1, false},
    {"BrowserWindowSearch.cpp", "makeSheet", 2, false},
    {"ToolbarEditor.cpp", "button", 0, false},
    {"ToolbarCustomizer.cpp", "button", 0, false},
    {"SearchEngineEditor.cpp", "button", 0, false},
    {"PageInfoWindowController.cpp", "general", 0, false},
    {"CertificateViewer.cpp", "add", 0, false},
    {"BrowserTabBarView.cpp", "newOverflowButton", 1, false},
};

// Keys whose absence from their table the code takes as an answer.
const std::map<std::pair<std::string, std::string>, const char*> kAbsentByDesign = {
    {{"WebsiteDefaults", "HomePageDefault"}, "no web home page is shipped: an unset home page is an empty page"},
    {{"WebsiteDefaults", "FindEnginesPage"}, "no page lists more search engines: the command does nothing"},
};

} // namespace

TEST(Localization, EveryKeyTheCodeLooksUpWithALiteralIsInItsTable)
{
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ORVANE_SOURCE_DIR) + "/src"))
        if (entry.is_regular_file() && (entry.path().extension() == ".cpp" || entry.path().extension() == ".h"))
            sources.push_back(entry.path());
    // Directory iteration has no defined order; sorting makes every run go through the files
    // alike.
    std::sort(sources.begin(), sources.end());
    ASSERT_FALSE(sources.empty());

    std::map<std::pair<std::string, std::string>, std::set<std::string>> lookedUp; // (table, key) -> files
    // Counts literal keys by file and function name, so that helpers called "add" in different
    // files stay apart. A function that was never found reads as 0 and fails the check after the
    // scan.
    std::map<std::string, int> keysPerLookUp;
    for (const auto& path : sources) {
        std::ifstream in(path);
        const std::string text = withoutComments(std::string(std::istreambuf_iterator<char>(in), {}));
        const std::string file = path.filename().string();
        for (const LookUp& l : kLookUps) {
            if (l.file && file != l.file)
                continue;
            const std::string name = l.name;
            const bool qualified = name.find("::") != std::string::npos;
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
                const char before = at > 0 ? text[at - 1] : ' ';
                // Helpers of one file are not members of other objects (menu.add, um->setActionName).
                if (isWordChar(before) || (l.file && !qualified && (before == '.' || before == '>' || before == ':')))
                    continue;
                // Also rejects longer names: for "add" in "addWithAlternate(" the next character
                // is W, not a parenthesis.
                std::size_t open = text.find_first_not_of(" \t\n", at + name.size());
                if (open == std::string::npos || text[open] != '(')
                    continue;
                auto args = callArguments(text, open);
                // Covers calls with too few arguments and those that never close, for which the
                // list is empty.
                if (args.size() <= l.keyArgument)
                    continue;
                std::optional<std::string> table = "Localizable";
                if (l.tableArgument && args.size() > l.keyArgument + 1) {
                    const std::string& t = args[l.keyArgument + 1];
                    auto literal = literalKeys(t);
                    // A quoted table is taken directly. Anything else is searched for as a
                    // constant defined in the same file, and if none is found the table stays
                    // unknown and the call is skipped.
                    table = !t.empty() && t.front() == '"' ? (literal.size() == 1 ? std::optional(literal.front()) : std::nullopt)
                                                           : literalOfName(text, t);
                }
                if (!table)
                    continue; // a table chosen at run time
                // Declarations and definitions of the functions get this far too, but their
                // parameters are not bare literals, so they add nothing.
                for (const auto& key : literalKeys(args[l.keyArgument])) {
                    lookedUp[{*table, key}].insert(path.lexically_relative(ORVANE_SOURCE_DIR).string());
                    ++keysPerLookUp[std::string(l.file ? l.file : "") + " " + name];
                }
            }
        }
    }
    // Every look-up of the list is still in use with literal keys.
    for (const LookUp& l : kLookUps)
        EXPECT_GT(keysPerLookUp[std::string(l.file ? l.file : "") + " " + l.name], 0)
            << l.name << " in " << (l.file ? l.file : "any file") << " looks up no literal key: update the list";

    std::map<std::string, std::set<std::string>> tables;
    std::string missing;
    for (const auto& [entry, files] : lookedUp) {
        const auto& [table, key] = entry;
        // Each table is read and parsed once, however many keys refer to it. A table without files
        // gives an empty set, so its keys are reported as missing.
        if (!tables.count(table))
            tables[table] = tableKeys(table);
        if (!kAbsentByDesign.count(entry) && !tables[table].count(key))
            missing += "\n  \"" + key + "\" in " + table + " (" + *files.begin() + ")";
    }
    EXPECT_TRUE(missing.empty()) << "keys missing from their tables:" << missing;
    // The reverse check: an exception whose key is no longer looked up must go, or it would hide a
    // real gap if the key came back.
    for (const auto& [entry, reason] : kAbsentByDesign)
        EXPECT_TRUE(lookedUp.count(entry)) << entry.second << " is no longer looked up (" << reason
                                           << "): remove it from the list";
}
