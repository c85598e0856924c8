/*
 * Answers the questions a completing text field asks about its rows, text and layout, as static
 * functions that keep no state, so calls need no order. For inline completion the text is decoded
 * to code points before it is searched and cut, so that a position found in the case-folded copy
 * also holds in the original.
 */
#include "browser/addressfield/AutoCompleteFieldRules.h"

#include "platform/Utf16.h"
#include "toolkit/StringExtras.h"
#include "toolkit/URLExtras.h"

#include <glib.h>

namespace orvane {

// A move stops at an end first and wraps only from that end. With 5 rows, a step of 3 from row 3
// gives 6 and stops at 4; the same step from 4 wraps to 0. A step of 1 is the exception and stays
// on the last row. Going up, a step of -1 from row 0 gives -1, and from -1 it gives row 4.
long AutoCompleteFieldRules::rowForStep(long selected, long step, long rowCount)
{
    if (rowCount <= 0)
        return -1;
    const long last = rowCount - 1;
    if (selected < 0 && step < 0)
        return last;
    if (step == 1 && selected == last)
        return last;
    long target = selected + step;
    if (target < 0)
        return selected == 0 ? -1 : 0;
    if (target >= rowCount)
        return selected == last ? 0 : last;
    return target;
}

namespace {

// Code points folded one by one, so that positions stay those of the original.
std::u32string folded(const std::string& s)
{
    std::u32string r;
    std::size_t pos = 0;
    while (pos < s.size())
        r += char32_t(g_unichar_tolower(Utf16::decodeUtf8(s, pos)));
    return r;
}

std::string toUtf8(std::u32string_view s)
{
    std::string r;
    for (char32_t c : s)
        Utf16::appendUtf8(r, c);
    return r;
}

std::u32string codePoints(const std::string& s)
{
    std::u32string r;
    std::size_t pos = 0;
    while (pos < s.size())
        r += Utf16::decodeUtf8(s, pos);
    return r;
}

} // namespace

std::optional<std::string> AutoCompleteFieldRules::completionAfterTypedText(const std::string& typed, const std::string& url)
{
    if (typed.empty())
        return std::nullopt;
    // Unless the typed text has the same scheme, the search begins behind the address's scheme;
    // otherwise typing "ht" would match the "http" in front of an address.
    std::size_t from = 0;
    auto urlScheme = URLUtils::schemeOfURLString(url);
    if (urlScheme) {
        auto typedScheme = URLUtils::schemeOfURLString(typed);
        bool sameScheme = typedScheme && !typedScheme->empty() && StringUtils::isEqualToStringIgnoringCase(*typedScheme, *urlScheme);
        if (!sameScheme)
            from = codePoints(*urlScheme).size();
    }
    const std::u32string u = folded(url), t = folded(typed);
    std::size_t at = u.find(t, from);
    if (at == std::u32string::npos)
        return std::nullopt;
    return toUtf8(std::u32string_view(codePoints(url)).substr(at + t.size()));
}

std::optional<std::string> AutoCompleteFieldRules::downloadAddressForTypedText(const std::string& text)
{
    if (text.empty())
        return std::nullopt; // nothing typed: nothing to fetch
    std::optional<std::string> address = text;
    if (text.find("://") == std::string::npos)
        address = URLUtils::URLForAddressWithoutScheme(text);
    if (!address || address->empty() || !URLUtils::isValidURLString(*address))
        return std::nullopt;
    return address;
}

std::string AutoCompleteFieldRules::cleanPastedText(const std::string& text)
{
    static const CharacterSet illegal([](char32_t c) { return c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF; });
    const CharacterSet controls = CharacterSet::controlCharacterSet().unionWith(illegal);
    if (text.find("://") != std::string::npos && !URIUtils::isLooselyValidatedURI(text)) {
        const CharacterSet drop = CharacterSet::whitespaceAndNewlineCharacterSet().unionWith(controls);
        return StringUtils::stringByRemovingCharactersInSet(text, drop);
    }
    std::string trimmed = StringUtils::stringByTrimmingWhitespaceAndNewlines(text);
    // Line ends are control characters here too: a pasted paragraph becomes one line.
    const CharacterSet breaks = controls.unionWith(CharacterSet::characterSetWithCharactersInString("\n\r\t\v\f"))
                                    .unionWith(CharacterSet([](char32_t c) { return c == 0x85 || c == 0x2028 || c == 0x2029; }));
    return StringUtils::stringByReplacingCharactersInSet(trimmed, breaks, " ");
}

AutoCompleteFieldRules::PopupFrames AutoCompleteFieldRules::popupFrames(double fieldWidth, double rowHeight, long rows)
{
    PopupFrames f;
    // The spacing is counted once for each row, the last included: 3 rows of 18 points give a list
    // of 3 * 20 = 60 and a container of 70.
    const double list = double(rows) * (rowHeight + kRowSpacing);
    f.containerWidth = fieldWidth - 2;
    f.containerHeight = list + 10;
    f.tableY = 5;
    f.tableHeight = list;
    return f;
}

AutoCompleteFieldRules::IconStrip AutoCompleteFieldRules::iconStrip(double fieldWidth, bool feed, bool secure,
                                                                    double feedImageWidth, double secureImageWidth)
{
    IconStrip s;
    const int n = int(feed) + int(secure);
    if (n == 0) {
        s.x = fieldWidth - 1;
        s.width = 0;
        return s;
    }
    // A 14-point icon sits 3 points inside its slot: x = 5 in the first, 25 in the second. The
    // secure icon takes the first slot when no feed icon is shown.
    auto slot = [](int index, double imageWidth) { return 2 + 20.0 * index + (20 - imageWidth) / 2; };
    if (feed)
        s.feedX = slot(0, feedImageWidth);
    if (secure)
        s.secureX = slot(feed ? 1 : 0, secureImageWidth);
    s.width = 20.0 * n + 2;
    // The strip ends 1 point before the field's right edge: for a field of 300 and two icons, x =
    // 257 and width = 42.
    s.x = fieldWidth - 20.0 * n - 1 - 2;
    return s;
}

} // namespace orvane
