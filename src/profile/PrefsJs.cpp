// Reader of the predecessor's "prefs.js". The file is outside input: each line is
// tokenized (name string, then a string, integer or boolean literal) and nothing
// in it is ever evaluated.

#include "profile/PreferenceManager.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

namespace orvane::PrefsJs {

namespace {

constexpr size_t kMaxNameLength = 256;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

void skipSpace(std::string_view s, size_t& i)
{
    while (i < s.size() && isSpace(s[i]))
        ++i;
}

// Preference names are dotted keys of printable ASCII ("browser.tabs.x"). Plain
// user-defaults keys ("profile", "url") have no dot and are never accepted, so a
// hostile file cannot steer the profile folder or the start page.
bool isAcceptableName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.' || name.back() == '.')
        return false;
    bool dot = false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '\\' || c == '"')
            return false;
        dot = dot || c == '.';
    }
    return dot;
}

// A double-quoted JSON string literal starting at s[i]; answers its decoded text
// and moves i past the closing quote.
std::optional<std::string> readString(std::string_view s, size_t& i)
{
    if (i >= s.size() || s[i] != '"')
        return std::nullopt;
    size_t j = i + 1;
    while (j < s.size() && s[j] != '"') {
        if (s[j] == '\\')
            ++j;
        ++j;
    }
    if (j >= s.size())
        return std::nullopt;
    std::string literal = "[" + std::string(s.substr(i, j + 1 - i)) + "]";
    auto parsed = nlohmann::json::parse(literal, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.size() != 1 || !parsed[0].is_string())
        return std::nullopt;
    i = j + 1;
    return parsed[0].get<std::string>();
}

// A bare token up to white space, ")" or ";".
std::string_view readBare(std::string_view s, size_t& i)
{
    size_t start = i;
    while (i < s.size() && !isSpace(s[i]) && s[i] != ')' && s[i] != ';' && s[i] != ',')
        ++i;
    return s.substr(start, i - start);
}

std::optional<Value> bareValue(std::string_view token)
{
    if (token == "true")
        return Value(true);
    if (token == "false")
        return Value(false);
    if (token.empty())
        return std::nullopt;
    size_t k = (token[0] == '-' || token[0] == '+') ? 1 : 0;
    if (k == token.size())
        return std::nullopt;
    for (size_t m = k; m < token.size(); ++m)
        if (token[m] < '0' || token[m] > '9')
            return std::nullopt;
    std::string digits(token);
    errno = 0;
    long long v = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return std::nullopt;
    return Value(v);
}

std::optional<std::pair<std::string, Value>> parseLine(std::string_view line)
{
    size_t i = 0;
    skipSpace(line, i);
    constexpr std::string_view kCall = "user_pref(";
    if (line.substr(i, kCall.size()) != kCall)
        return std::nullopt;
    i += kCall.size();
    skipSpace(line, i);
    // The name: one or more characters between double quotes, none of them a quote.
    if (i >= line.size() || line[i] != '"')
        return std::nullopt;
    size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos || close == i + 1)
        return std::nullopt;
    std::string_view name = line.substr(i + 1, close - i - 1);
    i = close + 1;
    skipSpace(line, i);
    if (i >= line.size() || line[i] != ',')
        return std::nullopt;
    ++i;
    skipSpace(line, i);
    std::optional<Value> value;
    if (i < line.size() && line[i] == '"') {
        auto text = readString(line, i);
        if (!text)
            return std::nullopt;
        value = Value(std::move(*text));
    } else {
        value = bareValue(readBare(line, i));
    }
    if (!value)
        return std::nullopt;
    skipSpace(line, i);
    if (i >= line.size() || line[i] != ')')
        return std::nullopt;
    ++i;
    skipSpace(line, i);
    if (i >= line.size() || line[i] != ';')
        return std::nullopt;
    if (!isAcceptableName(name))
        return std::nullopt;
    return std::make_pair(std::string(name), std::move(*value));
}

} // namespace

std::vector<std::pair<std::string, Value>> parse(std::string_view text)
{
    std::vector<std::pair<std::string, Value>> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (auto entry = parseLine(text.substr(pos, end - pos)))
            out.push_back(std::move(*entry));
        pos = end + 1;
    }
    return out;
}

} // namespace orvane::PrefsJs
