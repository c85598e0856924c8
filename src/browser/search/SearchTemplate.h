#pragma once
// Search addresses from an engine's URL template, and the road of text typed
// into a window's address field.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Replaces, in place, every "%d" by the domain and then every "%s" by the
// already encoded search text.
void transformFormatString(std::string& format, const std::string& domain, const std::string& search);

// The host of an address, "" when it has none. Tolerates templates whose
// query holds "%s" placeholders.
std::string hostOfAddress(const std::string& address);

// The address a search opens: nothing for an empty template or, for an empty
// query, a template without host (the engine's site is opened otherwise). On a
// page whose address begins with "about:" the last " site:%d" leaves the template.
std::optional<std::string> searchAddressFor(const std::string& query, const std::string& urlTemplate,
                                            const std::string& frontTabAddress);

// What typed text does once trimmed.
struct TypedTextDecision {
    enum class Kind { Nothing, OpenGroup, OpenAddress, Search } kind = Kind::Nothing;
    std::vector<std::string> addresses; // the group, or the one address
    bool allowPopups = false;           // only for addresses that came from a bookmark keyword
    bool reuseFromFirst = false;        // group: into existing tabs (current-tab destination) or appended
    std::string text;                   // the trimmed text (for a search)
};

// text: the field's text; resolveKeyword: the bookmark keyword resolution (nothing when
// no keyword matches); isWindowAddressField/enhancedMode/looksLikeAddress: what decides
// whether plain words are searched.
TypedTextDecision decideTypedText(const std::string& text, int destination,
                                  const std::function<std::optional<std::vector<std::string>>(const std::string&)>& resolveKeyword,
                                  bool isWindowAddressField, bool enhancedMode,
                                  const std::function<bool(const std::string&)>& looksLikeAddress);

} // namespace orvane
