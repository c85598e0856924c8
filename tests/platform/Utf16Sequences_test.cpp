// Composed character sequences found on UTF-8 text agree with those found on
// the same text in UTF-16.
#include "platform/Utf16.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvane;

// Cuts each text twice, once by UTF-16 units and once by UTF-8 bytes, and compares the pieces as
// UTF-8.
TEST(Utf16, SequencesOfUtf8TextAgreeWithThoseOfUtf16)
{
    const char* texts[] = {"plain ascii", "e\xCC\x81t\xC3\xA9", "a\r\nb", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!",
                           "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 x", "ab\xCC\x81", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"};
    for (const char* text : texts) {
        std::string s = text;
        std::u16string u = Utf16::toUtf16(s);
        std::vector<std::string> fromUtf16, fromUtf8;
        // The end of one sequence is the start of the next, so an end that did not move past the
        // index would loop for ever.
        for (std::size_t i = 0; i < u.size();) {
            std::size_t start = 0, end = 0;
            Utf16::composedCharacterRange(u, i, start, end);
            fromUtf16.push_back(Utf16::fromUtf16(u.substr(start, end - start)));
            i = end;
        }
        for (std::size_t i = 0; i < s.size();) {
            std::size_t end = Utf16::composedSequenceEndUtf8(s, i);
            fromUtf8.push_back(s.substr(i, end - i));
            i = end;
        }
        EXPECT_EQ(fromUtf8, fromUtf16) << text;
    }
    // At the end of the text the answer is the index itself, never a position beyond it.
    EXPECT_EQ(Utf16::composedSequenceEndUtf8("ab", 2), 2u);
}
