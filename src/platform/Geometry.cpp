/*
 * Turns a rectangle into text and back, with number conversions that use a point as decimal mark
 * in every locale, so the commas between values stay unambiguous.
 */
#include "platform/Geometry.h"

#include <glib.h>

namespace orvane {

std::string stringFromRect(const Rect& r)
{
    auto num = [](double d) {
        char buf[G_ASCII_DTOSTR_BUF_SIZE];
        std::string s = g_ascii_dtostr(buf, sizeof buf, d);
        return s;
    };
    return "{{" + num(r.origin.x) + ", " + num(r.origin.y) + "}, {" + num(r.size.width) + ", " +
           num(r.size.height) + "}}";
}

Rect rectFromString(const std::string& s)
{
    double v[4] = {0, 0, 0, 0};
    int n = 0;
    const char* p = s.c_str();
    while (*p && n < 4) {
        // A sign or point starts a number only before a digit, point or letter, so a lone "-" is
        // skipped. "{{1, 2}, {3" gives 1, 2, 3 and height 0.
        bool startsNumber = g_ascii_isdigit(*p) ||
                            ((*p == '-' || *p == '+' || *p == '.') && (g_ascii_isdigit(p[1]) || p[1] == '.' ||
                                                                      g_ascii_isalpha(p[1])));
        if (!startsNumber) {
            ++p;
            continue;
        }
        char* end = nullptr;
        double d = g_ascii_strtod(p, &end);
        if (end == p) {
            ++p;
            continue;
        }
        v[n++] = d;
        p = end;
    }
    return Rect(v[0], v[1], v[2], v[3]);
}

} // namespace orvane
