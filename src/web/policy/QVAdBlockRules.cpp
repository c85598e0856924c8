/*
 * Turns stylesheet text into a JSON array of content-blocker rules in one forward scan. Comments
 * are stripped first, then a recursive parser walks the braces, gathering selectors to hide and
 * domains to exempt. Its read position, rule array and exemption list are shared across the
 * recursion, so a domain block adds its rules before the enclosing level adds its own. Exemptions
 * are held back and appended last, because they cancel rules that precede them.
 */
#include "web/policy/QVAdBlockRules.h"

#include "platform/Log.h"
#include "web/policy/QVContentRules.h"

#include <optional>
#include <vector>

namespace orvane {

namespace {

using nlohmann::json;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Copies the text between comments. An opening mark with no closing one ends the search, and the
// rest of the text is kept as it stands, opening mark included.
std::string removeComments(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t open = text.find("/*", pos);
        if (open == std::string::npos)
            break;
        size_t close = text.find("*/", open + 2);
        if (close == std::string::npos)
            break;
        out.append(text, pos, open - pos);
        pos = close + 2;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// Whether the body holds "display", optional blanks, ":", optional blanks and
// one of the given values (case-sensitive).
bool declaresDisplay(const std::string& body, std::initializer_list<const char*> values)
{
    size_t pos = 0;
    while ((pos = body.find("display", pos)) != std::string::npos) {
        size_t i = pos + 7;
        // The next search starts one character further on, so a property such as "display-x: 1"
        // that fails the test below does not end the scan of the body.
        pos += 1;
        while (i < body.size() && isSpace(body[i]))
            ++i;
        if (i >= body.size() || body[i] != ':')
            continue;
        ++i;
        while (i < body.size() && isSpace(body[i]))
            ++i;
        // Compares just the start of the value, so "none !important" counts as "none". A body that
        // ends right after the colon compares as unequal.
        for (const char* v : values)
            if (body.compare(i, std::char_traits<char>::length(v), v) == 0)
                return true;
    }
    return false;
}

// Without a domain the trigger covers every URL. With one, the leading "*" makes WebKit match
// subdomains too: "example.com" becomes "*example.com".
json triggerForDomain(const std::optional<std::string>& domain)
{
    json trigger = {{"url-filter", ".*"}};
    if (domain)
        trigger["if-domain"] = json::array({"*" + *domain});
    return trigger;
}

// Holds references to the caller's text, rules and exemptions, so it must not outlive them. The
// position moves forward through nested calls, which lets the outer level resume right after an
// inner block.
struct Parser {
    const std::string& text;
    size_t pos = 0;
    json& rules;
    std::vector<std::string>& exemptions;

    // `discard`: read the block but keep none of its rules.
    void appendRules(bool nested, const std::optional<std::string>& domain, bool discard = false)
    {
        std::vector<std::string> selectors;
        bool unhides = false;
        for (;;) {
            size_t brace = text.find_first_of("{}", pos);
            if (brace == std::string::npos)
                break;
            if (text[brace] == '}') {
                pos = brace + 1;
                // A closing brace ends a nested block. At the top level it is a stray one and is
                // skipped, so the rules after it are still read.
                if (nested)
                    break;
                continue;
            }
            std::string prelude = trim(text.substr(pos, brace - pos));
            pos = brace + 1;
            if (prelude.rfind("@-moz-document", 0) == 0) {
                bool usable = true;
                auto blockDomain = domainOfBlock(prelude, usable);
                // The block is parsed even when its domain is unusable, since the position has to
                // get past its closing brace. The discard flag is handed down, so blocks inside it
                // are dropped as well.
                appendRules(true, blockDomain, discard || !usable);
                continue;
            }
            size_t close = text.find('}', pos);
            if (close == std::string::npos)
                break;
            std::string body = text.substr(pos, close - pos);
            pos = close + 1;
            if (declaresDisplay(body, {"none"})) {
                size_t start = 0;
                for (;;) {
                    size_t comma = prelude.find(',', start);
                    std::string piece = prelude.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    // "a:link" is stored as "a". Removal happens before trimming and the empty
                    // check, so a piece that was just ":link" adds no selector.
                    for (size_t at; (at = piece.find(":link")) != std::string::npos;)
                        piece.erase(at, 5);
                    piece = trim(piece);
                    if (!piece.empty())
                        selectors.push_back(std::move(piece));
                    if (comma == std::string::npos)
                        break;
                    start = comma + 1;
                }
            } else if (domain && declaresDisplay(body, {"block", "inline"})) {
                unhides = true;
            }
        }

        // Leaves after the block has been consumed but before anything reaches the shared rules or
        // exemptions.
        if (discard)
            return;
        json trigger = triggerForDomain(domain);
        // Splits the selectors into groups: 120 of them give three rules, with 50, 50 and 20
        // selectors.
        for (size_t i = 0; i < selectors.size(); i += QVAdBlockRules::kSelectorsPerRule) {
            std::string joined;
            for (size_t j = i; j < selectors.size() && j < i + QVAdBlockRules::kSelectorsPerRule; ++j) {
                if (j > i)
                    joined += ", ";
                joined += selectors[j];
            }
            rules.push_back({{"trigger", trigger}, {"action", {{"type", "css-display-none"}, {"selector", joined}}}});
        }
        if (domain && unhides)
            exemptions.push_back(*domain);
    }

    // The domain of "@-moz-document domain(...)", in the ASCII form WebKit's rule
    // compiler accepts; a block without one applies to the whole web. A domain
    // that has no such form is dropped with its block's rules.
    std::optional<std::string> domainOfBlock(const std::string& prelude, bool& usable)
    {
        size_t start = prelude.find("domain(");
        if (start == std::string::npos)
            return std::nullopt;
        start += 7;
        size_t end = prelude.find(')', start);
        if (end == std::string::npos)
            return std::nullopt;
        std::string written = prelude.substr(start, end - start);
        if (auto ascii = QVContentRules::ruleHost(written))
            return ascii;
        Log::warning("Ad-blocking rules for the domain \"%s\" skipped: not a valid host name", written.c_str());
        usable = false;
        return std::nullopt;
    }
};

} // namespace

json QVAdBlockRules::contentRulesForStylesheet(const std::string& stylesheet)
{
    std::string text = removeComments(stylesheet);
    json rules = json::array();
    std::vector<std::string> exemptions;
    Parser parser{text, 0, rules, exemptions};
    parser.appendRules(false, std::nullopt);

    // An "ignore-previous-rules" action affects the rules before it in the list, so these must
    // follow both the domain and the global hiding rules.
    for (const auto& domain : exemptions)
        rules.push_back({{"trigger", triggerForDomain(domain)}, {"action", {{"type", "ignore-previous-rules"}}}});
    return rules;
}

} // namespace orvane
