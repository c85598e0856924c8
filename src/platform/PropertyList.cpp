/*
 * Turns Value trees into XML or binary property lists and back, using libxml2 to read XML, its own
 * writer for XML, and libplist for the binary form. The first bytes of the input choose the
 * reader. Binary input passes two scans of its raw object table before libplist gets it, and that
 * order matters, because libplist recurses while it builds the tree. Writing to a file goes
 * through a read back first, so bytes that this code could not load are not stored. Failures come
 * back as an empty result, with the reason in the caller's error.
 */
#include "platform/PropertyList.h"

#include "platform/FileUtil.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <ctime>
#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <plist/plist.h>

namespace orvane::PropertyList {

namespace {

// ---- XML reading (libxml2: no network, no entity expansion, no DTD loading) ----

std::string nodeText(xmlNode* n)
{
    // Joins the direct text and CDATA pieces and passes over everything else, so "ab<!-- x -->cd"
    // reads as "abcd".
    std::string s;
    for (xmlNode* c = n->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            if (c->content)
                s += reinterpret_cast<const char*>(c->content);
        }
    }
    return s;
}

bool isName(xmlNode* n, const char* name) { return n && n->type == XML_ELEMENT_NODE && !std::strcmp(reinterpret_cast<const char*>(n->name), name); }

// Answers the node itself when it is already an element, so to move on a caller must pass the next
// sibling. The end of the list gives null.
xmlNode* nextElement(xmlNode* n)
{
    while (n && n->type != XML_ELEMENT_NODE)
        n = n->next;
    return n;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::optional<Date> parseISODate(const std::string& text)
{
    int y, mo, d, h = 0, mi = 0;
    double s = 0;
    std::string t = trim(text);
    // Three fields are enough: "2020-05-01" is read as midnight, since the time fields start at
    // zero.
    if (std::sscanf(t.c_str(), "%d-%d-%dT%d:%d:%lfZ", &y, &mo, &d, &h, &mi, &s) < 3)
        return std::nullopt;
    GDateTime* dt = g_date_time_new_utc(y, mo, d, h, mi, s);
    // GLib refuses fields outside the calendar, such as month 13.
    if (!dt)
        return std::nullopt;
    // The Unix time is in whole seconds, so the fraction is added back: 1.5 seconds contribute 1
    // through GLib and 0.5 here.
    double secs = double(g_date_time_to_unix(dt)) + (s - std::floor(s));
    g_date_time_unref(dt);
    return Date{secs};
}

std::optional<Value> readNode(xmlNode* n, int depth, std::string& why)
{
    // The root has depth 0, so a value at exactly kMaxDepth is still read. The limit bounds the
    // recursion, and with it the stack that deeply nested input can use. A failure at any level
    // fails the whole read and leaves its reason in the caller's string.
    if (depth > kMaxDepth) {
        why = "nesting too deep";
        return std::nullopt;
    }
    const char* name = reinterpret_cast<const char*>(n->name);
    if (!std::strcmp(name, "dict")) {
        Dictionary d;
        xmlNode* c = nextElement(n->children);
        // Keys and values must alternate. Each turn takes one key element and the element after
        // it, and white space or comments between them are skipped.
        while (c) {
            if (!isName(c, "key")) {
                why = "dictionary entry without key";
                return std::nullopt;
            }
            std::string key = nodeText(c);
            xmlNode* v = nextElement(c->next);
            if (!v) {
                why = "key without value";
                return std::nullopt;
            }
            auto value = readNode(v, depth + 1, why);
            if (!value)
                return std::nullopt;
            // When a key is repeated, the later value replaces the earlier one.
            d[key] = std::move(*value);
            c = nextElement(v->next);
        }
        return Value(std::move(d));
    }
    if (!std::strcmp(name, "array")) {
        Array a;
        for (xmlNode* c = nextElement(n->children); c; c = nextElement(c->next)) {
            auto value = readNode(c, depth + 1, why);
            if (!value)
                return std::nullopt;
            a.push_back(std::move(*value));
        }
        return Value(std::move(a));
    }
    if (!std::strcmp(name, "string"))
        return Value(nodeText(n));
    if (!std::strcmp(name, "integer")) {
        std::string t = trim(nodeText(n));
        if (t.empty()) {
            why = "empty integer";
            return std::nullopt;
        }
        errno = 0;
        char* end = nullptr;
        long long v;
        // Numbers without a minus sign are read as unsigned, so the upper half of the 64-bit range
        // wraps to negative instead of being clamped: 18446744073709551615 becomes -1, just as the
        // binary reader gives it. Base 0 also accepts hexadecimal, so "0x10" is 16.
        if (t[0] == '-')
            v = std::strtoll(t.c_str(), &end, 0);
        else
            v = (long long)std::strtoull(t.c_str(), &end, 0);
        // Any character left over after the number refuses the value, so "12a" is not read as 12.
        if (!end || *end) {
            why = "bad integer";
            return std::nullopt;
        }
        return Value(v);
    }
    if (!std::strcmp(name, "real")) {
        std::string t = trim(nodeText(n));
        // These words include the ones formatReal writes for values that have no digits.
        if (t == "nan")
            return Value(NAN);
        if (t == "+infinity" || t == "inf" || t == "+inf")
            return Value(INFINITY);
        if (t == "-infinity" || t == "-inf")
            return Value(-INFINITY);
        char* end = nullptr;
        // The GLib function expects a decimal point whatever the user's locale is; strtod would
        // follow the locale.
        double v = g_ascii_strtod(t.c_str(), &end);
        if (t.empty() || !end || *end) {
            why = "bad real";
            return std::nullopt;
        }
        return Value(v);
    }
    if (!std::strcmp(name, "true"))
        return Value(true);
    if (!std::strcmp(name, "false"))
        return Value(false);
    if (!std::strcmp(name, "date")) {
        auto d = parseISODate(nodeText(n));
        if (!d) {
            why = "bad date";
            return std::nullopt;
        }
        return Value(*d);
    }
    if (!std::strcmp(name, "data")) {
        std::string t = nodeText(n);
        std::string clean;
        // The writer breaks base64 into indented lines, so white space is taken out before
        // decoding.
        for (char ch : t)
            if (!g_ascii_isspace(ch))
                clean += ch;
        gsize len = 0;
        guchar* bytes = g_base64_decode(clean.c_str(), &len);
        Data d(bytes, bytes + len);
        g_free(bytes);
        return Value(std::move(d));
    }
    why = std::string("unknown element <") + name + ">";
    return std::nullopt;
}

std::optional<Value> parseXML(std::string_view bytes, std::string& why)
{
    // Errors are kept off the standard error stream; the caller gets a reason in words instead.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;
    xmlDoc* doc = xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr, options);
    if (!doc) {
        why = "not well-formed XML";
        return std::nullopt;
    }
    std::optional<Value> result;
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root || !isName(root, "plist")) {
        why = "no plist element";
    } else {
        // The first element below the plist element is the value; anything after it is ignored.
        xmlNode* top = nextElement(root->children);
        if (!top)
            why = "empty plist";
        else
            result = readNode(top, 0, why);
    }
    // The result holds copies of all text, so it outlives the document freed here, and every path
    // after a successful parse comes through this line.
    xmlFreeDoc(doc);
    return result;
}

// ---- binary reading (libplist) ----

std::optional<Value> fromPlistNode(plist_t node, int depth)
{
    // A null node also stands for input from which libplist built no tree, which parse then
    // reports as damage.
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Negative numbers come back as their two's complement.
        return Value(static_cast<long long>(u));
    }
    // Value has no kind for these, so they become plain integers and would be written back as
    // integers.
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return Value(static_cast<long long>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* s = nullptr;
        // libplist hands out its own copy of the text, which has to be freed here once Value has
        // taken it.
        plist_get_string_val(node, &s);
        Value v(s ? s : "");
        free(s);
        return v;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The seconds count from the 2001 reference date, not from 1970: 10 seconds and 500000
        // microseconds are 10.5 seconds after it.
        return Value(Date::fromReferenceDate(double(sec) + double(usec) / 1e6));
    }
    case PLIST_DATA: {
        char* p = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &p, &len);
        Data d(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + len);
        free(p);
        return Value(std::move(d));
    }
    case PLIST_ARRAY: {
        Array a;
        uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            // The child still belongs to the array and is released with the root, so it is not
            // freed here.
            auto v = fromPlistNode(plist_array_get_item(node, i), depth + 1);
            if (!v)
                return std::nullopt;
            a.push_back(std::move(*v));
        }
        return Value(std::move(a));
    }
    case PLIST_DICT: {
        Dictionary d;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            // A null key marks the end of the iteration; it is the loop's normal way out.
            if (!key)
                break;
            auto v = fromPlistNode(val, depth + 1);
            // The key is ours to free, the value is not. Copying and freeing the key before
            // looking at the result keeps the early return below from leaking it.
            std::string k = key;
            free(key);
            if (!v) {
                free(it);
                return std::nullopt;
            }
            d[k] = std::move(*v);
        }
        free(it);
        return Value(std::move(d));
    }
    default:
        return std::nullopt;
    }
}

// ---- XML writing ----

// XML 1.0 cannot hold most control characters, U+FFFE, U+FFFF or bytes that are not
// UTF-8: each such character is written as U+FFFD, so the file always reads back.
// A carriage return is written as a character reference, as a reader turns a
// literal one into a line feed.
bool xmlNeedsReplacing(gunichar c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

void escapeInto(std::string& out, const std::string& s)
{
    // The length is taken from the string, not from a terminator, so an embedded NUL is replaced
    // like other control characters and the text after it is kept.
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default:
                if (xmlNeedsReplacing(c))
                    out += kReplacementCharacter;
                else
                    out += char(c);
            }
            ++p;
            continue;
        }
        gunichar u = g_utf8_get_char_validated(p, end - p);
        // GLib answers -1 for an invalid sequence and -2 for one cut off at the end. Just one byte
        // is skipped, so every bad byte gets its own replacement and a good character right after
        // it is not lost.
        if (u == gunichar(-1) || u == gunichar(-2)) {
            out += kReplacementCharacter;
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (xmlNeedsReplacing(u))
            out += kReplacementCharacter;
        else
            out.append(p, next);
        p = next;
    }
}

std::string escaped(const std::string& s)
{
    std::string out;
    escapeInto(out, s);
    return out;
}

std::string formatReal(double d)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "+infinity" : "-infinity";
    // Whole numbers get plain digits: 100000 is written as "100000", where the search for the
    // shortest form below would stop at "1e+05". Below 1e15 a double holds every whole number
    // exactly.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(buf, sizeof buf, "%.17g", d);
    // Prefer the shortest form that reads back exactly.
    for (int prec = 1; prec <= 17; ++prec) {
        char fmt[8];
        std::snprintf(fmt, sizeof fmt, "%%.%dg", prec);
        char shortBuf[G_ASCII_DTOSTR_BUF_SIZE];
        g_ascii_formatd(shortBuf, sizeof shortBuf, fmt, d);
        if (g_ascii_strtod(shortBuf, nullptr) == d)
            return shortBuf;
    }
    return buf;
}

std::string formatDate(const Date& date)
{
    // Testing the range first also keeps the conversion to a 64-bit integer below defined, which
    // it would not be for infinity or NaN.
    if (!std::isfinite(date.secondsSince1970) || std::fabs(date.secondsSince1970) > 3e11)
        return "1970-01-01T00:00:00Z"; // outside what GDateTime can show
    // Rounding down, not toward zero, keeps times before 1970 in the right second: -0.5 becomes
    // -1, which is 23:59:59 on the last day of 1969. The fraction itself is not written.
    GDateTime* dt = g_date_time_new_from_unix_utc(gint64(std::floor(date.secondsSince1970)));
    if (!dt)
        return "1970-01-01T00:00:00Z";
    gchar* s = g_date_time_format(dt, "%Y-%m-%dT%H:%M:%SZ");
    std::string r = s ? s : "";
    g_free(s);
    g_date_time_unref(dt);
    return r;
}

// Appends one value with its tabs and line end. It fails just for null, and then appends nothing,
// so containers can ignore the result for their children while toXML turns a null at the top into
// an error.
bool writeXMLValue(std::string& out, const Value& v, int indent)
{
    std::string tabs(indent, '\t');
    switch (v.type()) {
    case Value::Type::Null:
        return false;
    case Value::Type::Bool:
        out += tabs + (v.asBool() ? "<true/>\n" : "<false/>\n");
        return true;
    case Value::Type::Integer:
        out += tabs + "<integer>" + std::to_string(v.asInteger()) + "</integer>\n";
        return true;
    case Value::Type::Real:
        out += tabs + "<real>" + formatReal(v.asReal()) + "</real>\n";
        return true;
    case Value::Type::String:
        out += tabs + "<string>";
        escapeInto(out, v.asString());
        out += "</string>\n";
        return true;
    case Value::Type::Date:
        out += tabs + "<date>" + formatDate(v.asDate()) + "</date>\n";
        return true;
    case Value::Type::Data: {
        const auto& d = v.asData();
        gchar* b64 = g_base64_encode(d.data(), d.size());
        std::string enc = b64;
        g_free(b64);
        out += tabs + "<data>\n";
        // 100 bytes encode to 136 characters and so fill two lines of 68. Empty data gives the
        // opening and closing tags with nothing between them.
        for (size_t i = 0; i < enc.size(); i += 68)
            out += tabs + enc.substr(i, 68) + "\n";
        out += tabs + "</data>\n";
        return true;
    }
    case Value::Type::Array: {
        const auto& a = v.asArray();
        // Nulls are left out, so an array of nulls takes the empty form, and later elements move
        // up: 1, null, 2 reads back as two elements.
        bool any = false;
        for (const auto& e : a)
            any = any || !e.isNull();
        if (!any) {
            out += tabs + "<array/>\n";
            return true;
        }
        out += tabs + "<array>\n";
        for (const auto& e : a)
            writeXMLValue(out, e, indent + 1);
        out += tabs + "</array>\n";
        return true;
    }
    case Value::Type::Dictionary: {
        const auto& d = v.asDictionary();
        bool any = false;
        for (const auto& [k, e] : d)
            any = any || !e.isNull();
        if (!any) {
            out += tabs + "<dict/>\n";
            return true;
        }
        // Keys are written in the order a reader keeps them, after replacement;
        // of keys that become equal, the first is kept.
        std::vector<std::pair<std::string, const Value*>> entries;
        entries.reserve(d.size());
        bool reordered = false;
        for (const auto& [k, e] : d) {
            // A null has to be skipped here with its key, because a key written without a value
            // could not be read back.
            if (e.isNull())
                continue;
            entries.emplace_back(escaped(k), &e);
            // A key that changes when escaped may no longer be in its right place. When none
            // changes, the dictionary's own order stands and the sort is skipped.
            reordered = reordered || entries.back().first != k;
        }
        if (reordered) {
            // Sort by the text a reader sees (references are read back as the character).
            auto readKey = [](const std::string& k) {
                std::string r;
                for (std::size_t i = 0; i < k.size();) {
                    if (k[i] == '&') {
                        // An ampersand in an escaped key always begins one of the four references
                        // escapeInto writes, so the semicolon is always found and the last case
                        // can only be the carriage return. In "a&lt;b" the reference runs from
                        // index 1 to 4 and reading goes on at 5.
                        std::size_t semi = k.find(';', i);
                        std::string ref = k.substr(i, semi - i + 1);
                        r += ref == "&amp;" ? "&" : ref == "&lt;" ? "<" : ref == "&gt;" ? ">" : "\r";
                        i = semi + 1;
                    } else {
                        r += k[i++];
                    }
                }
                return r;
            };
            std::vector<std::pair<std::string, std::size_t>> order;
            for (std::size_t i = 0; i < entries.size(); ++i)
                order.emplace_back(readKey(entries[i].first), i);
            // Stability matters: keys holding the bytes 1 and 2 both become the replacement
            // character, and keeping their relative order lets the next step keep the first of
            // them.
            std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            order.erase(std::unique(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                        order.end());
            std::vector<std::pair<std::string, const Value*>> sorted;
            // The indices still point into the unsorted list, and each occurs once, so its entry
            // can be moved out.
            for (const auto& [key, i] : order)
                sorted.push_back(std::move(entries[i]));
            entries = std::move(sorted);
        }
        out += tabs + "<dict>\n";
        for (const auto& [k, e] : entries) {
            out += tabs + "\t<key>" + k + "</key>\n";
            writeXMLValue(out, *e, indent + 1);
        }
        out += tabs + "</dict>\n";
        return true;
    }
    }
    return false;
}

// libplist keeps dates as 32-bit whole seconds from 2001 (about 1933 to 2069).
bool binaryDateFits(const Date& date)
{
    // Infinite and NaN dates fail here too. The test must hold before toPlistNode narrows the
    // seconds to 32 bits, since converting a double outside that range is undefined.
    double ref = date.secondsSinceReferenceDate();
    return std::isfinite(ref) && ref >= double(INT32_MIN) && ref < double(INT32_MAX);
}

// Walks the whole tree before any node is built, so one unsuitable date at any depth refuses the
// list. Empty containers pass.
bool allDatesFitBinary(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Date: return binaryDateFits(v.asDate());
    case Value::Type::Array:
        return std::all_of(v.asArray().begin(), v.asArray().end(), [](const Value& e) { return allDatesFitBinary(e); });
    case Value::Type::Dictionary:
        return std::all_of(v.asDictionary().begin(), v.asDictionary().end(),
                           [](const auto& e) { return allDatesFitBinary(e.second); });
    default: return true;
    }
}

// Builds a new libplist tree that the caller must free. Null gives no node, and containers skip
// it, which matches what the XML writer does.
plist_t toPlistNode(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Bool: return plist_new_bool(v.asBool());
    // A negative number goes in as its two's complement and fromPlistNode casts it back: -1 is
    // stored as 18446744073709551615 and read as -1.
    case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(v.asInteger()));
    case Value::Type::Real: return plist_new_real(v.asReal());
    case Value::Type::String: return plist_new_string(v.asString().c_str());
    case Value::Type::Data: {
        const auto& d = v.asData();
        return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    case Value::Type::Date: {
        double ref = v.asDate().secondsSinceReferenceDate();
        if (!binaryDateFits(v.asDate()))
            ref = 0; // toBinary refuses such dates before it gets here
        // Rounding down keeps the microseconds from going negative: -1.25 splits into -2 seconds
        // and 750000 microseconds.
        double whole = std::floor(ref);
        return plist_new_date(int32_t(whole), int32_t((ref - whole) * 1e6));
    }
    case Value::Type::Array: {
        plist_t a = plist_new_array();
        // Appending hands the child over to the container, so freeing the root later releases the
        // whole tree.
        for (const auto& e : v.asArray())
            if (plist_t n = toPlistNode(e))
                plist_array_append_item(a, n);
        return a;
    }
    case Value::Type::Dictionary: {
        plist_t d = plist_new_dict();
        for (const auto& [k, e] : v.asDictionary())
            if (plist_t n = toPlistNode(e))
                plist_dict_set_item(d, k.c_str(), n);
        return d;
    }
    }
    return nullptr;
}

// libplist aborts the process when asked for a string or key that holds a NUL
// character, which a damaged or hostile binary file can contain. Look for such
// string objects before handing the bytes over. Anything else malformed is left
// for libplist to refuse.
bool binaryHasStringWithNul(std::string_view b)
{
    // A binary list has an 8-byte header and a 32-byte trailer; anything shorter has no object
    // table to look through.
    if (b.size() < 8 + 32)
        return false;
    // Reads an unsigned big-endian number, so the bytes 01 02 give 258. The position is compared
    // with the size before the subtraction, which could otherwise wrap round and let a read go
    // past the end.
    auto be = [&](std::size_t at, unsigned width, uint64_t& out) {
        if (width == 0 || width > 8 || at > b.size() || b.size() - at < width)
            return false;
        out = 0;
        for (unsigned i = 0; i < width; ++i)
            out = (out << 8) | uint8_t(b[at + i]);
        return true;
    };
    std::size_t trailer = b.size() - 32;
    // The trailer holds the width of a table entry at byte 6, the number of objects from byte 8
    // and the table's position from byte 24.
    unsigned offsetSize = uint8_t(b[trailer + 6]);
    uint64_t count = 0, tableOffset = 0;
    if (!be(trailer + 8, 8, count) || !be(trailer + 24, 8, tableOffset))
        return false;
    // Dividing the space by the entry width avoids multiplying a count taken from the file, which
    // could overflow and pass the test.
    if (offsetSize == 0 || offsetSize > 8 || tableOffset >= trailer || count > (trailer - tableOffset) / offsetSize)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t at = 0;
        if (!be(std::size_t(tableOffset + i * offsetSize), offsetSize, at) || at >= trailer)
            continue;
        // The upper four bits of the marker are the kind, 5 for ASCII and 6 for UTF-16, and the
        // lower four are the length: 0x53 is an ASCII string of three characters.
        uint8_t marker = uint8_t(b[at]);
        unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6)
            continue;
        uint64_t length = marker & 0xF;
        std::size_t start = std::size_t(at) + 1;
        // A length field of 15 means that the true length follows as an integer object. In 5F 10
        // 14 the second byte announces a number of 1 byte, the length is 20 and the text starts
        // two bytes further on. Widths over 8 are refused by the reader above.
        if (length == 0xF) {
            if (start >= trailer || (uint8_t(b[start]) >> 4) != 0x1)
                continue;
            unsigned width = 1u << (uint8_t(b[start]) & 0xF);
            if (!be(start + 1, width, length))
                continue;
            start += 1 + width;
        }
        uint64_t bytesLong = kind == 0x6 ? length * 2 : length;
        // The length is tested on its own as well, because doubling a huge one for UTF-16 can wrap
        // round to a small number.
        if (length > trailer || start > trailer || bytesLong > trailer - start)
            continue;
        for (uint64_t j = 0; j < length; ++j) {
            // In UTF-16 a single zero byte is ordinary, as in 00 41 for "A"; only a pair of zeros
            // is a NUL.
            bool nul = kind == 0x6 ? (b[start + 2 * j] == 0 && b[start + 2 * j + 1] == 0) : b[start + j] == 0;
            if (nul)
                return true;
        }
    }
    return false;
}

// libplist builds the whole tree, recursing once per level and copying an object
// each time it is referred to, before anything can be checked. Walk the object
// table first, without recursion, the way the tree would be built: a list nested
// deeper than kMaxDepth, holding an array or dictionary that is referred to more
// than once (a cycle, or a few hundred bytes that expand to millions of objects;
// writers share only strings, numbers, dates and data), or expanding to more than
// kMaxBinaryObjects objects is refused. Other damage is left for libplist.
constexpr std::uint64_t kMaxBinaryObjects = std::uint64_t(1) << 20;

// Answers false just for input that must be refused. Damage that hides the structure gives true or
// is stepped over, and is left to the parser.
bool binaryWithinBounds(std::string_view b)
{
    if (b.size() < 8 + 32)
        return true;
    auto be = [&](std::uint64_t at, unsigned width, uint64_t& out) {
        if (width == 0 || width > 8 || at > b.size() || b.size() - at < width)
            return false;
        out = 0;
        for (unsigned i = 0; i < width; ++i)
            out = (out << 8) | uint8_t(b[std::size_t(at) + i]);
        return true;
    };
    const std::size_t trailer = b.size() - 32;
    const unsigned offsetSize = uint8_t(b[trailer + 6]);
    const unsigned refSize = uint8_t(b[trailer + 7]);
    uint64_t count = 0, top = 0, tableOffset = 0;
    if (!be(trailer + 8, 8, count) || !be(trailer + 16, 8, top) || !be(trailer + 24, 8, tableOffset))
        return true;
    // The count is used below to size a vector. Since each object needs at least one byte in the
    // table, this test also keeps a made-up count from asking for more memory than the input
    // justifies.
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || tableOffset >= trailer ||
        count > (trailer - tableOffset) / offsetSize || top >= count)
        return true;

    struct Pending {
        uint64_t index;
        int depth;
    };
    // The stack holds objects still to be visited with their depth, starting at the top object.
    // Keeping it on the heap means that deep nesting cannot exhaust the call stack here.
    std::vector<Pending> stack{{top, 0}};
    std::vector<bool> containerSeen(std::size_t(count), false);
    uint64_t expanded = 1;
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        // This is the same limit as in fromPlistNode, applied before libplist does its own
        // recursion.
        if (p.depth > kMaxDepth)
            return false;
        uint64_t at = 0;
        if (!be(tableOffset + p.index * offsetSize, offsetSize, at) || at >= trailer)
            continue;
        const uint8_t marker = uint8_t(b[std::size_t(at)]);
        const unsigned kind = marker >> 4;
        // Strings, numbers and other leaves end the walk before the check for repeats, so they may
        // be shared freely.
        if (kind != 0xA && kind != 0xC && kind != 0xD) // array, set, dictionary
            continue;
        // A second arrival means a cycle or a shared container. Refusing it also ends the walk, as
        // no container is expanded twice.
        if (containerSeen[std::size_t(p.index)])
            return false;
        containerSeen[std::size_t(p.index)] = true;
        uint64_t length = marker & 0xF;
        uint64_t start = at + 1;
        if (length == 0xF) {
            if (start >= trailer || (uint8_t(b[std::size_t(start)]) >> 4) != 0x1)
                continue;
            const unsigned width = 1u << (uint8_t(b[std::size_t(start)]) & 0xF);
            if (!be(start + 1, width, length))
                continue;
            start += 1 + width;
        }
        // Bounding the length by the bytes that remain makes the doubling below unable to
        // overflow.
        if (start > trailer || length > (trailer - start) / refSize)
            continue;
        // A dictionary lists its keys' references and then its values', so two entries need four
        // references, where an array of two needs two.
        const uint64_t refs = kind == 0xD ? length * 2 : length;
        if (refs > (trailer - start) / refSize)
            continue;
        // The running total starts at 1 for the top object and does not pass the limit, so this
        // subtraction cannot wrap. Testing before pushing also bounds the size of the stack.
        if (refs > kMaxBinaryObjects - expanded)
            return false;
        expanded += refs;
        for (uint64_t i = 0; i < refs; ++i) {
            uint64_t child = 0;
            // A reference outside the table is not followed, which keeps the index valid for the
            // table and for the vector of seen containers.
            if (be(start + i * refSize, refSize, child) && child < count)
                stack.push_back({child, p.depth + 1});
        }
    }
    return true;
}

} // namespace

std::optional<Value> parse(std::string_view bytes, Error* error, Format* format)
{
    // Input that starts otherwise, or is shorter than the 8-byte header, goes to the XML reader
    // and gets its error message.
    if (bytes.size() >= 8 && bytes.substr(0, 6) == "bplist") {
        // The format is set before any check, so a caller learns which one was recognised even
        // when reading fails.
        if (format)
            *format = Format::Binary;
        // libplist takes the length as 32 bits; a larger size would be cut down by the cast below.
        if (bytes.size() > UINT32_MAX) {
            fail(error, Error(kErrorDomain, kErrorUnreadable, "Property list too large"));
            return std::nullopt;
        }
        // Both scans must come before plist_from_bin, which builds the tree in one go and leaves
        // no point at which to stop it.
        if (!binaryWithinBounds(bytes)) {
            fail(error, Error(kErrorDomain, kErrorUnreadable,
                              "The binary property list is nested too deeply or holds too many objects"));
            return std::nullopt;
        }
        if (binaryHasStringWithNul(bytes)) {
            fail(error, Error(kErrorDomain, kErrorUnreadable, "The binary property list holds a string with a NUL character"));
            return std::nullopt;
        }
        plist_t root = nullptr;
        plist_from_bin(bytes.data(), uint32_t(bytes.size()), &root);
        // The conversion copies everything, so the tree can be freed before the result is
        // returned.
        std::optional<Value> v = fromPlistNode(root, 0);
        if (root)
            plist_free(root);
        if (!v)
            fail(error, Error(kErrorDomain, kErrorUnreadable, "The binary property list is damaged"));
        return v;
    }
    if (format)
        *format = Format::XML;
    std::string why;
    auto v = parseXML(bytes, why);
    if (!v)
        fail(error, Error(kErrorDomain, kErrorUnreadable, "The property list is damaged: " + why));
    return v;
}

std::optional<Value> readFile(const std::string& path, Error* error, Format* format)
{
    std::string bytes;
    if (!FileUtil::readFile(path, bytes, error))
        return std::nullopt;
    return parse(bytes, error, format);
}

std::optional<std::string> toXML(const Value& v, Error* error)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    std::string body;
    // Just a null at the top fails. Nulls inside containers have been dropped by then and raise no
    // error.
    if (!writeXMLValue(body, v, 0)) {
        fail(error, Error(kErrorDomain, kErrorUnsupportedValue, "A property list cannot hold a null value"));
        return std::nullopt;
    }
    out += body;
    out += "</plist>\n";
    return out;
}

std::optional<std::string> toBinary(const Value& v, Error* error)
{
    // Tested first so that an unsuitable date gets its own message, and because toPlistNode would
    // store the reference date in its place.
    if (!allDatesFitBinary(v)) {
        fail(error, Error(kErrorDomain, kErrorUnsupportedValue,
                          "A binary property list cannot hold a date before 1933 or after 2069"));
        return std::nullopt;
    }
    plist_t root = toPlistNode(v);
    if (!root) {
        fail(error, Error(kErrorDomain, kErrorUnsupportedValue, "A property list cannot hold a null value"));
        return std::nullopt;
    }
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    plist_free(root);
    // The output pointer starts as null and stays so when libplist produces nothing, which makes
    // it the test for failure.
    if (!bin) {
        fail(error, Error(kErrorDomain, kErrorUnsupportedValue, "Could not encode the property list"));
        return std::nullopt;
    }
    // The bytes are copied so that libplist's buffer can be released by its own function.
    std::string out(bin, len);
    plist_to_bin_free(bin);
    return out;
}

std::optional<std::string> toCheckedXML(const Value& v, Error* error)
{
    auto xml = toXML(v, error);
    if (!xml)
        return std::nullopt;
    Error readError;
    auto back = parse(*xml, &readError);
    // The two texts are compared, not the values: NaN is not equal to itself, and replaced
    // characters or dropped nulls are already settled in the first text. This catches nesting
    // beyond kMaxDepth, for example, which the writer accepts and the reader refuses.
    if (!back || toXML(*back) != *xml) {
        fail(error, Error(kErrorDomain, kErrorUnsupportedValue,
                          "The property list would not read back" + (back ? std::string() : ": " + readError.message)));
        return std::nullopt;
    }
    return xml;
}

bool writeFile(const Value& v, const std::string& path, Format format, Error* error, FileUtil::Durability durability)
{
    // The XML path has been read back by the time it returns; the binary path is checked
    // separately below.
    auto bytes = format == Format::XML ? toCheckedXML(v, error) : toBinary(v, error);
    if (!bytes)
        return false;
    // Here it is enough that the bytes can be read; the result is not compared with the value. All
    // checks come before the write, so a failure leaves an existing file as it was.
    if (format == Format::Binary && !parse(*bytes)) {
        fail(error, Error(kErrorDomain, kErrorUnsupportedValue, "The property list would not read back"));
        return false;
    }
    return FileUtil::writeFileAtomically(path, *bytes, error, 0644, durability);
}

} // namespace orvane::PropertyList
