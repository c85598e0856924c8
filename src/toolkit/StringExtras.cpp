/*
 * Provides character sets and the text operations built on them: cleaning, trimming, comparing,
 * escaping, truncating and naming paths. A character set wraps a predicate on code points, and the
 * filters decode UTF-8 one code point at a time, ask the set, and copy the original bytes of what
 * they keep. Lengths, indexes and truncation counts are in UTF-16 units instead, so those
 * functions convert to UTF-16, cut there and convert back. The truncation functions share one
 * cutting helper, which the width variants call repeatedly in a binary search.
 */
#include "toolkit/StringExtras.h"

#include "platform/GRef.h"
#include "platform/Utf16.h"

#include <gio/gio.h>
#include <gio/gunixmounts.h>
#include <glib.h>

namespace orvane {

std::string stringByCollapsingControlCharacterRuns(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (unsigned char c : text) {
        // Works on bytes: those of multi-byte UTF-8 characters are 0x80 or above, so they pass
        // through whole. "a\r\n\tb" becomes "a b".
        if (c < 0x20 || c == 0x7F) {
            if (!inRun)
                out.push_back(' ');
            inRun = true;
        } else {
            out.push_back(char(c));
            inRun = false;
        }
    }
    return out;
}

using Utf16::decodeUtf8;

// ---- character sets

const CharacterSet& CharacterSet::controlCharacterSet()
{
    static const CharacterSet set([](char32_t c) {
        auto t = g_unichar_type(c);
        // Format characters count as well, among them the zero-width joiner, so removing this set
        // splits joined emoji into their parts.
        return t == G_UNICODE_CONTROL || t == G_UNICODE_FORMAT;
    });
    return set;
}

const CharacterSet& CharacterSet::whitespaceCharacterSet()
{
    static const CharacterSet set(
        [](char32_t c) { return c == ' ' || c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; });
    return set;
}

const CharacterSet& CharacterSet::whitespaceAndNewlineCharacterSet()
{
    static const CharacterSet set([](char32_t c) {
        // Adds line feed through carriage return, next line, and the line and paragraph
        // separators.
        return whitespaceCharacterSet().contains(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028
            || c == 0x2029;
    });
    return set;
}

CharacterSet CharacterSet::characterSetWithCharactersInString(std::string_view chars)
{
    std::u32string set;
    std::size_t pos = 0;
    while (pos < chars.size())
        set += decodeUtf8(chars, pos);
    // The predicate captures its own copy of the characters, since it outlives this call and the
    // caller's view.
    return CharacterSet([set](char32_t c) { return set.find(c) != std::u32string::npos; });
}

CharacterSet CharacterSet::unionWith(const CharacterSet& other) const
{
    // Both predicates are copied, so the union does not depend on either operand staying alive.
    return CharacterSet([a = m_contains, b = other.m_contains](char32_t c) { return a(c) || b(c); });
}

// ---- strings

const std::string& StringUtils::ellipsisString()
{
    static const std::string ellipsis = "\u2026";
    return ellipsis;
}

std::optional<std::string> StringUtils::stringWithUUID()
{
    gchar* uuid = g_uuid_string_random();
    if (!uuid)
        return std::nullopt;
    std::string s(uuid);
    g_free(uuid);
    for (char& c : s)
        c = g_ascii_toupper(c);
    return s;
}

namespace {

std::string casefold(std::string_view s)
{
    // Malformed input is made valid first so that folding sees every character.
    std::string valid = Utf16::fromUtf16(Utf16::toUtf16(s));
    gchar* folded = g_utf8_casefold(valid.data(), gssize(valid.size()));
    std::string out(folded);
    g_free(folded);
    return out;
}

// Calls fn with each code point and the exact bytes it was decoded from. The loop relies on
// decodeUtf8 moving pos forward on each call.
template <typename Fn>
void forEachCodePoint(std::string_view s, Fn fn)
{
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t begin = pos;
        char32_t c = decodeUtf8(s, pos);
        fn(c, s.substr(begin, pos - begin));
    }
}

} // namespace

bool StringUtils::isEqualToStringIgnoringCase(std::string_view s, std::string_view string)
{
    // Folding can change the length, so "Straße" equals "STRASSE". Nothing is normalised: a
    // precomposed accented letter differs from a letter followed by a combining accent.
    return casefold(s) == casefold(string);
}

bool StringUtils::hasCaseInsensitivePrefix(std::string_view s, std::string_view prefix)
{
    std::u16string units = Utf16::toUtf16(s);
    // The prefix is measured before folding, so both sides must have the same number of UTF-16
    // units: "ss" is not found at the start of "ßx". An empty prefix matches any string.
    std::size_t n = Utf16::utf16Length(prefix);
    if (units.size() < n)
        return false;
    return casefold(Utf16::fromUtf16(std::u16string_view(units).substr(0, n))) == casefold(prefix);
}

std::string StringUtils::stringByRemovingCharactersInSet(std::string_view s, const CharacterSet& set)
{
    std::string out;
    forEachCodePoint(s, [&](char32_t c, std::string_view bytes) {
        if (!set.contains(c))
            out += bytes;
    });
    return out;
}

std::string StringUtils::stringByReplacingCharactersInSet(std::string_view s, const CharacterSet& set,
                                                          std::string_view withString)
{
    std::string out;
    bool inRun = false;
    forEachCodePoint(s, [&](char32_t c, std::string_view bytes) {
        if (set.contains(c)) {
            // A run of members yields one replacement, at its start; later members of the run are
            // dropped.
            if (!inRun)
                out += withString;
            inRun = true;
        } else {
            out += bytes;
            inRun = false;
        }
    });
    return out;
}

namespace {

std::string trim(std::string_view s, const CharacterSet& set)
{
    // Find the first and last code points outside the set.
    std::size_t pos = 0, first = std::string_view::npos, lastEnd = 0;
    while (pos < s.size()) {
        std::size_t begin = pos;
        char32_t c = decodeUtf8(s, pos);
        if (!set.contains(c)) {
            if (first == std::string_view::npos)
                first = begin;
            // Moves on with each kept character, so members of the set between kept ones survive:
            // for " a b " the cut runs from 1 to 4 and gives "a b".
            lastEnd = pos;
        }
    }
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, lastEnd - first));
}

} // namespace

std::string StringUtils::stringByTrimmingWhitespace(std::string_view s)
{
    // Newlines and no-break spaces are not in this set and remain.
    static const CharacterSet spaceAndTab = CharacterSet::characterSetWithCharactersInString(" \t");
    return trim(s, spaceAndTab);
}

std::string StringUtils::stringByTrimmingWhitespaceAndNewlines(std::string_view s)
{
    return trim(s, CharacterSet::whitespaceAndNewlineCharacterSet());
}

bool StringUtils::containsCharacterInSet(std::string_view s, const CharacterSet& set)
{
    bool found = false;
    forEachCodePoint(s, [&](char32_t c, std::string_view) { found = found || set.contains(c); });
    return found;
}

std::string StringUtils::composedCharacterAtIndex(std::string_view s, std::size_t index)
{
    std::u16string units = Utf16::toUtf16(s);
    if (index >= units.size())
        return {};
    std::size_t start, end;
    // The index may fall anywhere inside a composed character; the whole character is returned,
    // never half a surrogate pair.
    Utf16::composedCharacterRange(units, index, start, end);
    return Utf16::fromUtf16(std::u16string_view(units).substr(start, end - start));
}

std::string StringUtils::prefixWithCharacterCount(std::string_view s, std::size_t n)
{
    std::u16string units = Utf16::toUtf16(s);
    // A composed character takes at least one unit, so a string of n units or fewer cannot hold
    // more than n characters and is returned byte for byte.
    if (n >= units.size())
        return std::string(s);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < units.size(); ++i) {
        std::size_t start, end;
        Utf16::composedCharacterRange(units, pos, start, end);
        // Jumps to the end of the composed character, so that a base letter and its combining
        // marks count as one.
        pos = end;
    }
    if (pos >= units.size())
        return std::string(s);
    return Utf16::fromUtf16(std::u16string_view(units).substr(0, pos));
}

namespace {

std::string parentPath(const std::string& path)
{
    gchar* dir = g_path_get_dirname(path.c_str());
    std::string out(dir);
    g_free(dir);
    return out;
}

} // namespace

std::string StringUtils::volumeNamePathComponent(const std::string& path)
{
    if (path.empty())
        return path;
    std::string p = path;
    // Climbs to the nearest existing ancestor, so a path not yet created still finds its volume.
    // The climb ends when a path is its own parent, as "/" and "." are.
    while (!g_file_test(p.c_str(), G_FILE_TEST_EXISTS)) {
        std::string up = parentPath(p);
        if (up == p)
            break;
        p = up;
    }
    if (!g_file_test(p.c_str(), G_FILE_TEST_EXISTS) || !g_path_is_absolute(p.c_str()))
        return path;
    GUnixMountEntry* mount = g_unix_mount_for(p.c_str(), nullptr);
    if (!mount)
        return path;
    // The returned string belongs to the mount entry, so it is copied before the entry is freed
    // below.
    std::string mountPath = g_unix_mount_get_mount_path(mount);
    std::string name;
    if (mountPath == "/") {
        name = "/";
    } else {
        gchar* guessed = g_unix_mount_guess_name(mount);
        name = guessed ? guessed : "";
        g_free(guessed);
    }
    g_unix_mount_free(mount);
    // A mount without a usable name gives back the path, like the earlier failures.
    return name.empty() ? path : name;
}

std::string StringUtils::displayNameOfLastPathComponent(const std::string& path)
{
    GRef<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
    GRef<GFileInfo> info = adoptGRef(
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    // The query yields null for a file that does not exist, among other failures; the name is then
    // taken from the path itself.
    if (info) {
        if (const char* name = g_file_info_get_display_name(info))
            return name;
    }
    gchar* base = g_path_get_basename(path.c_str());
    std::string out(base);
    g_free(base);
    return out;
}

// ---- escaping

std::string StringUtils::stringByAddingAmpEscapes(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    // Each input character is looked at once, so the ampersands written here are not escaped
    // again.
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string StringUtils::stringByRemovingAmpEscapes(std::string_view s)
{
    static const std::pair<std::string_view, std::string_view> entities[] = {
        {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&mdash;", "-"},
        {"&apos;", "'"},  {"&#39;", "'"}, {"&amp;", "&"},
    };
    std::string decoded;
    decoded.reserve(s.size());
    // Decodes in a single pass and does not rescan its output: "&amp;lt;" becomes "&lt;", not "<".
    // Replacing entity by entity over the whole string could decode twice. Unknown entities are
    // copied unchanged.
    for (std::size_t i = 0; i < s.size();) {
        bool matched = false;
        if (s[i] == '&') {
            for (const auto& [entity, text] : entities) {
                if (s.substr(i, entity.size()) == entity) {
                    decoded += text;
                    i += entity.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            decoded += s[i++];
    }
    // Runs after decoding and also removes tabs and line breaks, without leaving a space.
    return stringByRemovingCharactersInSet(decoded, CharacterSet::controlCharacterSet());
}

std::string StringUtils::stringbyEscapingForRegex(std::string_view s)
{
    static const std::string_view special = "\\*?+[(){}^$|./";
    std::string out;
    // Twice the length is the worst case, where each character gets a backslash.
    out.reserve(s.size() * 2);
    for (char c : s) {
        if (special.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// ---- truncation

namespace {

std::u16string truncatedUnits(const std::u16string& u, std::size_t n, int at)
{
    const std::size_t length = u.size();
    // The count n covers the kept text and not the ellipsis, so a cut result can be n + 1 units
    // long.
    if (length <= n)
        return u;
    const std::u16string ellipsis = u"\u2026";
    std::size_t head = 0, tail = 0;
    if (at == kTruncateAtStart)
        tail = n;
    else if (at == kTruncateAtMiddle)
        head = n / 2, tail = n - n / 2;
    else
        head = n;
    // A cut between the halves of a surrogate pair would leave an invalid character, so the half
    // is dropped and the result is one unit shorter.
    if (head > 0 && Utf16::isHighSurrogate(u[head - 1]))
        --head;
    std::size_t tailStart = length - tail;
    if (tail > 0 && Utf16::isLowSurrogate(u[tailStart]))
        ++tailStart;
    return u.substr(0, head) + ellipsis + u.substr(tailStart);
}

} // namespace

void StringUtils::truncateTo(std::string& s, std::size_t n, int at)
{
    std::u16string u = Utf16::toUtf16(s);
    // Leaves before converting back, so a string that is short enough keeps its exact bytes.
    if (u.size() <= n)
        return;
    s = Utf16::fromUtf16(truncatedUnits(u, n, at));
}

std::string StringUtils::stringByTruncatingTo(std::string_view s, std::size_t n, int at)
{
    std::string copy(s);
    truncateTo(copy, n, at);
    return copy;
}

void StringUtils::truncateToWidth(std::string& s, double width, int at, const WidthMeasure& measure)
{
    if (measure(s) <= width)
        return;
    const std::u16string untouched = Utf16::toUtf16(s);
    // Searches the number of kept units by halving, which relies on the width not shrinking as
    // more text is kept. The bounds are signed because hi can reach -1.
    long long lo = 0, hi = static_cast<long long>(untouched.size());
    while (hi >= lo) {
        long long mid = lo + (hi - lo) / 2;
        // Each candidate is cut from the full text, never from an earlier candidate, so no
        // ellipsis is cut or doubled.
        std::string candidate = Utf16::fromUtf16(truncatedUnits(untouched, std::size_t(mid), at));
        double w = measure(candidate);
        if (w > width) {
            hi = mid - 1;
        } else if (w == width) {
            s = std::move(candidate);
            return;
        } else {
            lo = mid + 1;
        }
    }
    // hi is the largest count that fits; below zero not even the ellipsis fits
    // and the lone ellipsis is what remains.
    s = Utf16::fromUtf16(truncatedUnits(untouched, std::size_t(hi < 0 ? 0 : hi), at));
}

std::string StringUtils::stringByTruncatingToWidth(std::string_view s, double width, int at,
                                                   const WidthMeasure& measure)
{
    std::string copy(s);
    truncateToWidth(copy, width, at, measure);
    return copy;
}

} // namespace orvane
