/*
 * Turns pages, bookmarks and typed text into lower-case completion keys, and scores items for
 * ranking. Indexing an item gathers title words, address keys and a bookmark's shortcut; on the
 * way each new scheme gets a placeholder character in the generator's map. Searching only reads
 * that map, so a typed scheme matches by placeholder only after an address with that scheme has
 * gone through the same generator. The scorer is separate and keeps just an optional cached time.
 */
#include "location/AutoCompleteKeywordGenerator.h"

#include "platform/Utf16.h"
#include "toolkit/URLExtras.h"

#include <glib.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace orvane {

// Pure ASCII text takes a short path without GLib. Anything else is made valid UTF-8 first,
// because g_utf8_strdown requires it.
std::string AutoCompleteKeywordGenerator::lowercase(const std::string& text)
{
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string r = text;
        for (char& c : r)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return r;
    }
    // Malformed bytes become U+FFFD first, as everywhere else.
    std::string valid = Utf16::fromUtf16(Utf16::toUtf16(text));
    gchar* down = g_utf8_strdown(valid.c_str(), gssize(valid.size()));
    std::string r(down);
    g_free(down);
    return r;
}

// The result has at least one element, and empty parts are kept: "" gives one empty string, and "a
// b" gives "a", "" and "b".
std::vector<std::string> AutoCompleteKeywordGenerator::splitAtBlanks(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t blank = text.find(' ', start);
        if (blank == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

std::vector<std::string> AutoCompleteKeywordGenerator::keywordsForItem(const CompletionItem& item)
{
    std::vector<std::string> keys = splitAtBlanks(lowercase(item.title()));
    for (std::string& k : keyArrayForURL(item.url()))
        keys.push_back(std::move(k));
    if (item.isBookmark()) {
        std::string shortcut = item.shortcut();
        if (!shortcut.empty())
            keys.push_back(lowercase(shortcut));
    }
    return keys;
}

std::vector<std::string> AutoCompleteKeywordGenerator::keyArrayForURL(const std::string& url)
{
    std::vector<std::string> keys;
    const std::string u = lowercase(url);
    std::optional<std::string> scheme = URLUtils::schemeOfURLString(u);
    if (scheme) {
        // Must come before the replacement below, which is const and yields nothing for a scheme
        // without a placeholder.
        ensureUnicodeCharacterForScheme(*scheme);
        if (auto placeheld = urlStringWithPlaceholder(u, *scheme))
            keys.push_back(std::move(*placeheld));
    } else {
        keys.push_back(u);
    }
    std::optional<std::string> host = URLUtils::hostOfURLString(u);
    if (!host || host->empty())
        return keys;
    const std::string rest = fragmentOfURL(u, *host);
    std::string h = *host;
    for (std::size_t dot = h.find('.'); dot != std::string::npos; dot = h.find('.')) {
        keys.push_back(h + rest);
        h.erase(0, dot + 1);
    }
    return keys;
}

std::optional<std::string> AutoCompleteKeywordGenerator::urlStringWithPlaceholder(const std::string& text,
                                                                                  const std::string& scheme) const
{
    auto placeholder = unicodeCharacterForScheme(scheme);
    if (!placeholder)
        return std::nullopt;
    // The scheme is cut off by length, not compared, so the text has to start with it. "mailto:a"
    // becomes the placeholder followed by "a".
    std::string rest = text.size() >= scheme.size() ? text.substr(scheme.size()) : std::string();
    if (rest.compare(0, 3, "://") == 0)
        rest.erase(0, 3);
    else if (rest.compare(0, 1, ":") == 0)
        rest.erase(0, 1);
    return *placeholder + rest;
}

void AutoCompleteKeywordGenerator::ensureUnicodeCharacterForScheme(const std::string& scheme)
{
    const std::string key = lowercase(scheme);
    if (mSchemeToPlaceholderMap.count(key))
        return;
    std::string character;
    // The map's size is the next free number: the first scheme gets U+E000, the second U+E001.
    // Entries must not be removed, or a later scheme could share a character with an earlier one.
    Utf16::appendUtf8(character, char32_t(0xE000 + mSchemeToPlaceholderMap.size()));
    mSchemeToPlaceholderMap.emplace(key, std::move(character));
}

std::optional<std::string> AutoCompleteKeywordGenerator::unicodeCharacterForScheme(const std::string& scheme) const
{
    auto it = mSchemeToPlaceholderMap.find(lowercase(scheme));
    if (it == mSchemeToPlaceholderMap.end())
        return std::nullopt;
    return it->second;
}

std::string AutoCompleteKeywordGenerator::fragmentOfURL(const std::string& url, const std::string& host)
{
    std::size_t at = url.find(host);
    if (at != std::string::npos)
        return url.substr(at + host.size());
    // The host as an address carries it: percent-encoded, in lower case.
    static const char hex[] = "0123456789abcdef";
    // Hex digits are lower case because the caller passes an address already lowercased; a host
    // byte 0xC3 is looked for as "%c3".
    std::string encoded;
    for (unsigned char c : host) {
        if (g_ascii_isalnum(c) || std::string_view("-._~!$&'()*+,;=:[]").find(char(c)) != std::string_view::npos) {
            encoded += char(g_ascii_tolower(c));
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    at = url.find(encoded);
    return at == std::string::npos ? std::string() : url.substr(at + encoded.size());
}

std::vector<std::string> AutoCompleteKeywordGenerator::searchTermsForString(const std::string& text) const
{
    std::vector<std::string> parts = splitAtBlanks(lowercase(text));
    // Only a single term can have its scheme replaced. With a blank in the text, or a scheme not
    // yet in the map, the lower-case parts are returned as they are.
    if (parts.size() == 1) {
        if (auto scheme = URLUtils::schemeOfURLString(parts.front()))
            if (auto placeheld = urlStringWithPlaceholder(parts.front(), *scheme))
                return {*placeheld};
    }
    return parts;
}

// ---- AutoCompleteScorer ----

double AutoCompleteScorer::secondsSince1970() { return double(std::time(nullptr)); }

void AutoCompleteScorer::cacheCurrentTime()
{
    clearTimeCache();
    mCachedCurrentTime = secondsSince1970();
}

// The whole part ranks by weighted visits, the fraction by last visit. Ten visits, the last 40
// days ago at 1700000000, weigh 5, or 5.5 for a bookmark; that gives 55 + 0.34 = 55.34. Without
// truncation, leftover weight would mix with the fraction that breaks ties.
double AutoCompleteScorer::scoreFor(std::uint32_t visitCount, std::optional<double> lastVisit, bool bookmark, double now)
{
    // A missing visit date counts as 1970, so with a present-day clock the item falls in the
    // oldest band.
    const double last = lastVisit.value_or(0);
    const double age = now - last;
    double weight = visitCount;
    if (age > 31536000)
        weight *= 0.1;
    else if (age > 2592000)
        weight *= 0.5;
    else if (age > 604800)
        weight *= 0.9;
    if (bookmark)
        weight *= 1.1;
    // Huge visit counts stay within the integer part's range.
    const double scaled = std::trunc(weight * 10);
    const double whole = std::min(scaled, double(std::numeric_limits<std::uint32_t>::max()));
    return whole + last / 5000000000.0;
}

double AutoCompleteScorer::scoreForItem(const CompletionItem& item)
{
    // Zero means no cached time, so the clock is read for each item. A cached time stays in use
    // until it is cleared or set again.
    const double now = mCachedCurrentTime > 0 ? mCachedCurrentTime : secondsSince1970();
    std::optional<Date> last = item.lastVisit();
    return scoreFor(item.visitCount(), last ? std::optional<double>(last->secondsSince1970) : std::nullopt,
                    item.isBookmark(), now);
}

} // namespace orvane
