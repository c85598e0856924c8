/*
 * Looks up texts by key in tables that are parsed from resource files on first use and then kept
 * for the life of the program. A lookup takes a lock, merges every file of the table if it is not
 * cached yet, and falls back to the key itself. The parser walks the text with one shared
 * position, which each helper moves past what it consumed.
 */
#include "platform/Localization.h"

#include "platform/Resources.h"

#include <glib.h>
#include <mutex>

namespace orvane {

namespace StringTable {

namespace {

struct Parser {
    const std::string& s;
    size_t i = 0;

    void skipSpaceAndComments()
    {
        for (;;) {
            while (i < s.size() && g_ascii_isspace(s[i]))
                ++i;
            // With i at the end of the text, compare sees an empty range and does not match, so
            // the loop ends. An unclosed comment swallows the rest of the text.
            if (s.compare(i, 2, "/*") == 0) {
                size_t end = s.find("*/", i + 2);
                i = end == std::string::npos ? s.size() : end + 2;
            } else if (s.compare(i, 2, "//") == 0) {
                size_t end = s.find('\n', i);
                i = end == std::string::npos ? s.size() : end + 1;
            } else {
                return;
            }
        }
    }

    // Reads one quoted string at i. Without an opening quote it fails and leaves i alone; without
    // a closing one it fails with i at the end.
    bool quoted(std::string& out)
    {
        if (i >= s.size() || s[i] != '"')
            return false;
        ++i;
        out.clear();
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\' || i >= s.size()) {
                out += c;
                continue;
            }
            char e = s[i++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'U':
            case 'u': {
                std::string hex = s.substr(i, 4);
                i += hex.size();
                gunichar ch = gunichar(g_ascii_strtoull(hex.c_str(), nullptr, 16));
                // Characters outside the BMP are written as a UTF-16 surrogate pair.
                if (ch >= 0xD800 && ch < 0xDC00 && (s.compare(i, 2, "\\U") == 0 || s.compare(i, 2, "\\u") == 0)) {
                    gunichar low = gunichar(g_ascii_strtoull(s.substr(i + 2, 4).c_str(), nullptr, 16));
                    if (low >= 0xDC00 && low < 0xE000) {
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
                        i += 2 + s.substr(i + 2, 4).size();
                    }
                }
                // A surrogate left without its partner has no valid UTF-8 form, so the replacement
                // character stands in.
                if (ch >= 0xD800 && ch < 0xE000)
                    ch = 0xFFFD;
                char buf[8];
                int n = g_unichar_to_utf8(ch, buf);
                out.append(buf, size_t(n));
                break;
            }
            default: out += e;
            }
        }
        if (i >= s.size())
            return false;
        ++i;
        return true;
    }
};

} // namespace

std::map<std::string, std::string> parse(const std::string& text)
{
    std::map<std::string, std::string> table;
    Parser p{text};
    for (;;) {
        p.skipSpaceAndComments();
        if (p.i >= text.size())
            break;
        std::string key, value;
        if (!p.quoted(key)) {
            // Skip to the end of this malformed entry.
            size_t semi = text.find(';', p.i);
            if (semi == std::string::npos)
                break;
            p.i = semi + 1;
            continue;
        }
        p.skipSpaceAndComments();
        if (p.i < text.size() && text[p.i] == '=') {
            ++p.i;
            p.skipSpaceAndComments();
            // The position stays at the bad value, so the next round fails to read a key there and
            // skips past the semicolon.
            if (!p.quoted(value))
                continue;
        } else {
            // An entry without "=" stands for itself: "Open"; maps Open to Open.
            value = key;
        }
        p.skipSpaceAndComments();
        if (p.i < text.size() && text[p.i] == ';')
            ++p.i;
        // Within one file the last of two equal keys wins.
        table[key] = value;
    }
    return table;
}

} // namespace StringTable

std::string localizedString(const std::string& key, const std::string& table)
{
    static std::mutex mutex;
    static std::map<std::string, std::map<std::string, std::string>> tables;
    // Held through loading too, so a table is built once even when several threads ask for it.
    std::lock_guard lock(mutex);
    auto it = tables.find(table);
    if (it == tables.end()) {
        // A table may be split over "strings/<Table>.strings" and "strings/<Table>-<area>.strings".
        std::map<std::string, std::string> merged;
        for (const auto& rel : Resources::all()) {
            if (rel.rfind("strings/", 0) != 0)
                continue;
            std::string file = rel.substr(8);
            bool whole = file == table + ".strings";
            bool part = file.rfind(table + "-", 0) == 0 && file.size() > 8 && file.compare(file.size() - 8, 8, ".strings") == 0;
            if (!whole && !part)
                continue;
            // Merging keeps keys already present, so between files the one listed first wins.
            if (auto text = Resources::data(rel))
                merged.merge(StringTable::parse(*text));
        }
        // A table with no files is cached as empty, which saves searching the resources again.
        it = tables.emplace(table, std::move(merged)).first;
    }
    auto entry = it->second.find(key);
    return entry == it->second.end() ? key : entry->second;
}

} // namespace orvane
