/*
 * Turns the bytes of a MIME archive into a flat list of decoded parts. parse checks the input size
 * and starts a recursive walk: an entity is split into headers and body, and then either decoded
 * into one part or, if it is a multipart, cut at its boundary lines into further entities. The
 * walk passes views into the caller's bytes, and copies are made for header values and decoded
 * bodies. The first refusal fills the error and ends the whole walk, so a partial list is never
 * returned.
 */
#include "web/capture/MHTMLReader.h"

#include "web/core/QVURL.h"

#include <array>
#include <map>

namespace orvane {

namespace {

// The bool functions return this result directly as their own failure; parse ignores it and
// returns nullopt.
bool refuse(Error* error, MHTMLReader::ErrorCode code, const std::string& message)
{
    return fail(error, Error(MHTMLReader::kErrorDomain, code, message));
}

// One line of `text` starting at `pos`: the line without its end, and where the next begins.
struct Line {
    std::string_view text;
    std::size_t next = 0;
};

// Accepts both "\n" and "\r\n" line ends. For "ab\r\ncd" at 0, '\n' is found at 3, so `next` is 4
// and the '\r' at 2 is dropped, leaving "ab". A last line without '\n' has `next` equal to the
// text's size. While `pos` is inside the text, `next` is greater than `pos`, which is what makes
// the callers' loops end.
Line lineAt(std::string_view text, std::size_t pos)
{
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > pos && text[stop - 1] == '\r')
        --stop;
    return {text.substr(pos, stop - pos), next};
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (isSpace(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (isSpace(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct Headers {
    std::map<std::string, std::string> fields; // lower-case name → unfolded value (first wins)
    // A view into the entity passed to splitEntity, so those bytes must outlive it.
    std::string_view body;
};

// Splits an entity into its header block and its body. The header block ends at the
// first empty line; an entity without one is all headers.
bool splitEntity(std::string_view entity, const MHTMLReader::Limits& limits, Headers& out, Error* error)
{
    std::size_t pos = 0;
    std::string current;
    std::string currentName;
    // Stores the header collected so far. It runs when the next header starts, at the empty line
    // and at the end of input, because a value is complete only once no continuation line can
    // follow. Since emplace ignores a name already present, a repeated header keeps its first
    // value.
    auto flush = [&] {
        if (!currentName.empty())
            out.fields.emplace(currentName, std::string(trim(current)));
        currentName.clear();
        current.clear();
    };
    while (pos < entity.size()) {
        Line line = lineAt(entity, pos);
        // `next` counts from the start of the entity, so this bounds the whole block including its
        // empty line, not just one line. It is tested before the line is copied into `current`.
        if (line.next > limits.maxHeaderBytes)
            return refuse(error, MHTMLReader::kErrorTooLarge, "A header block of the archive is too large.");
        pos = line.next;
        if (line.text.empty()) {
            flush();
            out.body = entity.substr(pos);
            return true;
        }
        // A line starting with a space or tab continues the previous value: "a: b" followed by "
        // c" gives "b c". A line holding only blanks also lands here and does not end the header
        // block.
        if (isSpace(line.text.front())) {
            if (currentName.empty())
                return refuse(error, MHTMLReader::kErrorMalformed, "A header of the archive continues no header.");
            current += ' ';
            current += trim(line.text);
            continue;
        }
        flush();
        std::size_t colon = line.text.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return refuse(error, MHTMLReader::kErrorMalformed, "A header line of the archive has no name.");
        currentName = asciiLower(trim(line.text.substr(0, colon)));
        current = std::string(line.text.substr(colon + 1));
    }
    flush();
    out.body = {};
    return true;
}

struct ContentType {
    std::string mimeType;
    std::map<std::string, std::string> parameters; // lower-case names
};

// Splits a value such as `text/html; charset="a;b"` into the type "text/html" and the parameter
// charset = `a;b`. Names and the type are lowered, while parameter values keep their case, which
// matters for boundaries. An empty value gives an empty type.
ContentType parseContentType(std::string_view value)
{
    ContentType type;
    std::size_t semi = value.find(';');
    type.mimeType = asciiLower(trim(value.substr(0, semi)));
    std::size_t pos = semi;
    // At the top of each round `pos` is on a ';' or is npos. Both branches below restore this by
    // searching for the next ';'.
    while (pos != std::string_view::npos && pos < value.size()) {
        ++pos; // past ';'
        while (pos < value.size() && isSpace(value[pos]))
            ++pos;
        std::size_t eq = value.find('=', pos);
        if (eq == std::string_view::npos)
            break;
        std::string name = asciiLower(trim(value.substr(pos, eq - pos)));
        pos = eq + 1;
        while (pos < value.size() && isSpace(value[pos]))
            ++pos;
        std::string param;
        if (pos < value.size() && value[pos] == '"') {
            ++pos;
            while (pos < value.size() && value[pos] != '"') {
                // A backslash inside quotes makes the next character literal, so an escaped quote
                // does not end the value.
                if (value[pos] == '\\' && pos + 1 < value.size())
                    ++pos;
                param += value[pos++];
            }
            // The search starts at the closing quote, so a ';' inside the quotes is not taken for
            // a separator and text after the quote is skipped.
            pos = value.find(';', pos);
        } else {
            std::size_t end = value.find(';', pos);
            param = std::string(trim(value.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
            pos = end;
        }
        type.parameters.emplace(std::move(name), std::move(param));
    }
    return type;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Carries the limits, the output list and the error through the mutual recursion of entity and
// multipart. The limits and list are references, so they must outlive the walk.
struct Walk {
    const MHTMLReader::Limits& limits;
    std::vector<MHTMLPart>& parts;
    Error* error;

    // Handles one entity at the given nesting depth. A multipart adds no part of its own, only
    // those found inside it; any other type adds exactly one. Parts are appended as they are met,
    // which gives document order.
    bool entity(std::string_view bytes, int depth)
    {
        Headers headers;
        if (!splitEntity(bytes, limits, headers, error))
            return false;
        auto field = [&](const char* name) -> std::string {
            auto it = headers.fields.find(name);
            return it == headers.fields.end() ? std::string() : it->second;
        };
        ContentType type = parseContentType(field("content-type"));
        if (type.mimeType.empty())
            type.mimeType = "text/plain";
        if (type.mimeType.rfind("multipart/", 0) == 0)
            return multipart(headers.body, type, depth);

        // Tested before decoding, so a part over the limit costs no decoded copy.
        if (parts.size() >= limits.maxParts)
            return refuse(error, MHTMLReader::kErrorTooLarge, "The archive has too many parts.");
        MHTMLPart part;
        part.mimeType = type.mimeType;
        if (auto it = type.parameters.find("charset"); it != type.parameters.end())
            part.charset = it->second;
        part.location = field("content-location");
        std::string cid = field("content-id");
        if (cid.size() >= 2 && cid.front() == '<' && cid.back() == '>')
            cid = cid.substr(1, cid.size() - 2);
        part.contentID = cid;
        std::string encoding = asciiLower(field("content-transfer-encoding"));
        if (encoding == "base64") {
            auto data = MHTMLReader::decodeBase64(headers.body);
            if (!data)
                return refuse(error, MHTMLReader::kErrorMalformed, "A base64 part of the archive does not decode.");
            part.body = std::move(*data);
        } else if (encoding == "quoted-printable") {
            auto data = MHTMLReader::decodeQuotedPrintable(headers.body);
            if (!data)
                return refuse(error, MHTMLReader::kErrorMalformed, "A quoted-printable part of the archive does not decode.");
            part.body = std::move(*data);
        } else if (encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary") {
            part.body.assign(headers.body.begin(), headers.body.end());
        } else {
            return refuse(error, MHTMLReader::kErrorUnsupported, "A part of the archive has an unknown transfer encoding.");
        }
        parts.push_back(std::move(part));
        return true;
    }

    bool multipart(std::string_view body, const ContentType& type, int depth)
    {
        // parse starts at depth -1, so the outermost multipart is not counted. With maxDepth 16,
        // multiparts at depths 0 to 15 pass, which is sixteen nested ones, and depth 16 is
        // refused.
        if (depth >= limits.maxDepth)
            return refuse(error, MHTMLReader::kErrorTooDeep, "The archive's parts are nested too deeply.");
        auto it = type.parameters.find("boundary");
        if (it == type.parameters.end() || it->second.empty() || it->second.size() > 200)
            return refuse(error, MHTMLReader::kErrorMalformed, "A multipart of the archive has no boundary.");
        const std::string delimiter = "--" + it->second;
        std::size_t pos = 0;
        // While this is npos no delimiter has been seen, so lines before the first one are passed
        // over. Lines after the closing delimiter are not read at all.
        std::size_t partStart = std::string_view::npos; // where the open part's entity begins
        while (pos < body.size()) {
            std::size_t lineStart = pos;
            Line line = lineAt(body, pos);
            pos = line.next;
            if (line.text.substr(0, delimiter.size()) != delimiter)
                continue;
            // With the boundary "abc", "--abc" opens a part and "--abc--" closes the multipart.
            // "--abcd" leaves "d" and is therefore ordinary content. Trailing blanks are allowed
            // on both real forms.
            std::string_view rest = line.text.substr(delimiter.size());
            bool closing = rest.substr(0, 2) == "--";
            if (closing)
                rest.remove_prefix(2);
            if (!trim(rest).empty())
                continue; // a line that merely begins like the delimiter
            if (partStart != std::string_view::npos) {
                // The line end before the delimiter belongs to the delimiter.
                std::size_t end = lineStart;
                // For "x\r\n--abc" the part is just "x". One line end at most is removed, so an
                // empty line before it stays in the body. The comparison with partStart keeps an
                // empty part from reaching back into the delimiter line.
                if (end > partStart && body[end - 1] == '\n')
                    --end;
                if (end > partStart && body[end - 1] == '\r')
                    --end;
                if (!entity(body.substr(partStart, end - partStart), depth + 1))
                    return false;
            }
            if (closing)
                return true;
            partStart = pos;
        }
        // Reached when the closing form was not found, even if all earlier parts were read. This
        // applies to nested multiparts too and refuses the whole archive.
        return refuse(error, MHTMLReader::kErrorTruncated, "The archive ends before its last part is closed.");
    }
};

} // namespace

std::optional<std::vector<MHTMLPart>> MHTMLReader::parse(std::string_view bytes, Error* error)
{
    return parse(bytes, Limits(), error);
}

std::optional<std::vector<MHTMLPart>> MHTMLReader::parse(std::string_view bytes, const Limits& limits, Error* error)
{
    if (bytes.empty()) {
        refuse(error, kErrorMalformed, "The archive is empty.");
        return std::nullopt;
    }
    if (bytes.size() > limits.maxInputBytes) {
        refuse(error, kErrorTooLarge, "The archive is too large.");
        return std::nullopt;
    }
    std::vector<MHTMLPart> parts;
    Walk walk{limits, parts, error};
    if (!walk.entity(bytes, -1))
        return std::nullopt;
    // A multipart whose first delimiter is already the closing one walks successfully but yields
    // nothing.
    if (parts.empty()) {
        refuse(error, kErrorMalformed, "The archive holds no parts.");
        return std::nullopt;
    }
    return parts;
}

// Copies plain characters, turns "=XX" into a byte and drops soft line breaks. "a=3Db=\r\nc"
// becomes "a=bc": 3D is 3 * 16 + 13 = 61, the code of '=', and the later '=' vanishes with its
// line end. Lower-case hex digits are accepted.
std::optional<Data> MHTMLReader::decodeQuotedPrintable(std::string_view text)
{
    Data out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '=') {
            out.push_back(std::uint8_t(c));
            continue;
        }
        // A soft line break: '=' with only white space up to the line end.
        std::size_t j = i + 1;
        while (j < text.size() && isSpace(text[j]))
            ++j;
        // An '=' followed only by blanks up to the end of the text counts as a soft break.
        if (j == text.size()) {
            i = j - 1;
            continue;
        }
        if (text[j] == '\n' || (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n')) {
            // Leaves `i` on the '\n', so the loop's increment moves to the first character of the
            // next line.
            i = text[j] == '\r' ? j + 1 : j;
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(std::uint8_t(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// Collects six bits per character and emits a byte once eight are held. For "TWE=", T and W give
// 19 * 64 + 22 = 1238 with 12 bits; shifting by 4 yields 77, 'M'. E adds six bits and yields 97,
// 'a', leaving two bits that are dropped. Blanks and line ends are skipped anywhere.
std::optional<Data> MHTMLReader::decodeBase64(std::string_view text)
{
    static const auto table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[std::uint8_t(alphabet[i])] = i;
        return t;
    }();
    Data out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t accumulator = 0;
    int bits = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        // The cast keeps characters above 127 from becoming negative indexes where char is signed.
        int v = table[std::uint8_t(c)];
        if (v < 0 || padding)
            return std::nullopt; // a foreign character, or data after the padding
        // Older bits fall off the top of the unsigned value; at most the lowest twelve are still
        // needed.
        accumulator = (accumulator << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t((accumulator >> bits) & 0xff));
        }
    }
    // Six leftover bits mean the last group had a single character. Two or four are normal
    // remainders, so "TWE" without its padding is accepted.
    if (padding > 2 || bits >= 6)
        return std::nullopt; // a lone sixth of a byte cannot end valid base64
    return out;
}

} // namespace orvane
