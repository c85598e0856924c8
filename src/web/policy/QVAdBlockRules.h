#pragma once
// Converts ad-hiding stylesheets into WebKit content-blocker rules.
//
// The stylesheet form read here: ordinary rules whose body hides the element
// ("display: none") add their selectors to the hiding rules of the whole web;
// inside "@-moz-document domain(example.com) { ... }" blocks they hide only on
// that domain and its subdomains, and a rule there that shows an element again
// ("display: block" or "display: inline") exempts that domain from every hiding
// rule of the list.

#include <nlohmann/json.hpp>
#include <string>

namespace orvane {

class QVAdBlockRules {
public:
    // Hiding rules carry at most this many selectors each.
    static constexpr size_t kSelectorsPerRule = 50;

    // The rules, in order: each domain block's hiding rules when the block
    // closes, the global hiding rules, then the exemptions of domains.
    static nlohmann::json contentRulesForStylesheet(const std::string& stylesheet);
};

} // namespace orvane
