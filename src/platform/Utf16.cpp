/*
 * Converts between UTF-8 and UTF-16 and finds where a user-visible character ends in either
 * encoding. The UTF-8 readers share decodeUtf8, which moves at least one byte forward on any
 * input, so their loops end even on malformed text. The two sequence finders, one per encoding,
 * apply the same rules and must be changed together, or cuts in UTF-8 text and ranges in UTF-16
 * units would disagree.
 */
#include "platform/Utf16.h"

#include <glib.h>

namespace orvane::Utf16 {

// Needs pos below the length, since the first byte is read unchecked. The lead byte gives the
// length and top bits, and following bytes add six bits apiece: E2 82 AC goes 0x2, 0x82, 0x20AC.
char32_t decodeUtf8(std::string_view s, std::size_t& pos)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b = byte(pos);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    int len;
    char32_t cp;
    char32_t min;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, and bytes
    // above 0xF4 would lead past U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        ++pos;
        return 0xFFFD;
    }
    if (pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates (ED A0 80 gives U+D800)
    // and values past the last code point. Only one byte is skipped, so the rest is decoded anew
    // and E0 80 80 yields three U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::u16string toUtf16(std::string_view s)
{
    std::u16string out;
    // Enough for the whole result: one to three bytes make at most one unit, four bytes make two,
    // and a malformed byte makes one.
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp = decodeUtf8(s, pos);
        if (cp >= 0x10000) {
            // The remaining 20 bits are split in half: U+1F600 leaves 0xF600, giving 0xD83D and
            // 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (isHighSurrogate(c) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, c); // lone surrogates come out as U+FFFD
        }
    }
    return out;
}

// Must count as toUtf16 writes: "a", U+20AC and U+1F600 take 8 bytes and count 1 + 1 + 2 = 4
// units.
std::size_t utf16Length(std::string_view s)
{
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < s.size())
        n += decodeUtf8(s, pos) >= 0x10000 ? 2 : 1;
    return n;
}

namespace {

// The code point starting at unit i, and its width in units.
char32_t codePointAt(std::u16string_view s, std::size_t i, std::size_t& width)
{
    if (isHighSurrogate(s[i]) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
        width = 2;
        return 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
    }
    width = 1;
    return s[i];
}

bool isExtending(char32_t cp)
{
    // Some of these, such as the emoji skin tones from U+1F3FB, are not marks by general category,
    // so the switch below would miss them.
    if (cp == 0x200C || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)
        || (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F))
        return true;
    switch (g_unichar_type(cp)) {
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
        return true;
    default:
        return false;
    }
}

bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// End (exclusive) of the sequence that starts at `start`.
std::size_t sequenceEnd(std::u16string_view s, std::size_t start)
{
    std::size_t w;
    char32_t first = codePointAt(s, start, w);
    std::size_t i = start + w;
    // A line break or control character takes no marks along; a combining mark after it starts a
    // sequence of its own.
    if (first == '\r') {
        if (i < s.size() && s[i] == '\n')
            ++i;
        return i;
    }
    if (first == '\n' || first < 0x20)
        return i;
    // Exactly two indicators pair up, so a run of four is two flags. A single one goes on to the
    // loop below.
    if (isRegionalIndicator(first) && i < s.size()) {
        std::size_t w2;
        if (isRegionalIndicator(codePointAt(s, i, w2)))
            return i + w2;
    }
    while (i < s.size()) {
        char32_t cp = codePointAt(s, i, w);
        if (isExtending(cp)) {
            i += w;
        } else if (cp == 0x200D) { // zero-width joiner: takes the next character along
            i += w;
            // The character after a joiner is taken whatever it is, and the loop goes on from
            // there: U+1F469 U+200D U+1F4BB spans 2 + 1 + 2 = 5 units. A joiner at the end of the
            // text is simply included.
            if (i < s.size()) {
                codePointAt(s, i, w);
                i += w;
            }
        } else {
            break;
        }
    }
    return i;
}

} // namespace

void composedCharacterRange(std::u16string_view s, std::size_t index, std::size_t& start, std::size_t& end)
{
    // Walk from the start of the string: sequences are found forwards, so the
    // boundaries agree with prefix counting.
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t next = sequenceEnd(s, pos);
        if (index < next) {
            start = pos;
            end = next;
            return;
        }
        pos = next;
    }
    // An index at or past the length gives an empty range at the end.
    start = end = s.size();
}

} // namespace orvane::Utf16

namespace orvane::Utf16 {

std::size_t composedSequenceEndUtf8(std::string_view s, std::size_t start)
{
    if (start >= s.size())
        return s.size();
    // ASCII followed by ASCII (or the end) is a sequence of its own, CR LF aside.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // A shortcut for plain text: no ASCII character extends the one before it, so there is nothing
    // to decode.
    if (byte(start) < 0x80 && s[start] != '\r' && (start + 1 == s.size() || byte(start + 1) < 0x80))
        return start + 1;
    std::size_t i = start;
    char32_t first = decodeUtf8(s, i);
    if (first == '\r') {
        if (i < s.size() && s[i] == '\n')
            ++i;
        return i;
    }
    if (first == '\n' || first < 0x20)
        return i;
    if (isRegionalIndicator(first) && i < s.size()) {
        std::size_t j = i;
        if (isRegionalIndicator(decodeUtf8(s, j)))
            return j;
    }
    while (i < s.size()) {
        // Decodes ahead with a separate offset, so a character that does not belong to the
        // sequence leaves i at its start.
        std::size_t j = i;
        char32_t cp = decodeUtf8(s, j);
        if (isExtending(cp)) {
            i = j;
        } else if (cp == 0x200D) { // zero-width joiner: takes the next character along
            i = j;
            if (i < s.size())
                decodeUtf8(s, i);
        } else {
            break;
        }
    }
    return i;
}

} // namespace orvane::Utf16
