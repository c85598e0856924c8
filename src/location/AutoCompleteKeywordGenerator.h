#pragma once
// The keys under which the completion index finds a page or a bookmark, and the
// search terms of typed text. An address's scheme is replaced by a private-use
// placeholder character, so typed letters never match the scheme itself
// ("ht" does not find every web address) while a typed "http://..." finds the
// addresses of that scheme. Both indexes share one generator, so a scheme has
// the same placeholder in both; placeholders live as long as the generator.

#include "location/Trie.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class AutoCompleteKeywordGenerator : public TrieKeywordGenerator {
public:
    // Title words (split at every single blank), the address keys, and a
    // bookmark's keyword, all in lower case.
    std::vector<std::string> keywordsForItem(const CompletionItem& item) override;
    // Typed text to search terms.
    std::vector<std::string> searchTermsForString(const std::string& text) const;

    // The placeholder form of the address, then host-suffix keys with the rest of
    // the address after the host ("h1.h2.h3/p", "h2.h3/p"; never the last label alone).
    std::vector<std::string> keyArrayForURL(const std::string& url);
    // The text with its scheme replaced by the scheme's placeholder; nothing when
    // the scheme has none yet.
    std::optional<std::string> urlStringWithPlaceholder(const std::string& text, const std::string& scheme) const;
    void ensureUnicodeCharacterForScheme(const std::string& scheme);
    std::optional<std::string> unicodeCharacterForScheme(const std::string& scheme) const;
    // The text after the first occurrence of the host (also tried percent-encoded).
    static std::string fragmentOfURL(const std::string& url, const std::string& host);

    static std::string lowercase(const std::string& text);
    static std::vector<std::string> splitAtBlanks(const std::string& text);

private:
    std::map<std::string, std::string> mSchemeToPlaceholderMap;
};

// Relevance: visits weighted down with age, bookmarks a little up, ties broken
// by the more recent visit.
class AutoCompleteScorer : public TrieScorer {
public:
    double scoreForItem(const CompletionItem& item) override;
    // Whole seconds since 1970, now.
    static double secondsSince1970();
    // One present time for a batch of scores.
    void cacheCurrentTime();
    void clearTimeCache() { mCachedCurrentTime = 0; }
    void setCachedCurrentTime(double seconds) { mCachedCurrentTime = seconds; } // for tests and measurements

    static double scoreFor(std::uint32_t visitCount, std::optional<double> lastVisit, bool bookmark, double now);

private:
    double mCachedCurrentTime = 0;
};

} // namespace orvane
