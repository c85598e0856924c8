#pragma once
// The keyword prefix tree behind address completion. An item stored under a key
// K stands in the item list of every node from the root's child for the first
// character of K down to the node for K cut to the tree's depth, so the list of
// the node reached by a prefix holds every item with a key that begins with it,
// best score first (ties: the item stored later first).
//
// Scale: near the root the lists hold nearly every item. Items are appended
// while a bulk fill defers sorting, and each list is sorted once, when it is
// first read or when the owner sorts the pending lists in slices; a single
// item added later is inserted in place. An item stands in a list at most once.
// Each item keeps the keys it was stored under, so the test "is this item in
// the list of that other term" is a look at the item's own keys, not a scan of
// a list, and a term longer than the depth is tested against the full keys.
// All lists share one order, so a query of several words scans the shortest of
// their lists and finds the matches in the order the first word's list has.
//
// Characters are composed character sequences (a base character with its
// marks counts as one). Keys and terms arrive in lower case.

#include "location/CompletionItem.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane {

class TrieKeywordGenerator {
public:
    virtual ~TrieKeywordGenerator() = default;
    // The keys an item is stored under; empty keys are skipped.
    virtual std::vector<std::string> keywordsForItem(const CompletionItem& item) = 0;
};

class TrieScorer {
public:
    virtual ~TrieScorer() = default;
    // Higher sorts earlier.
    virtual double scoreForItem(const CompletionItem& item) = 0;
};

// One stored item: its score and order at storing time and its keys.
struct TrieEntry {
    const CompletionItem* item = nullptr;
    double score = 0;
    std::uint64_t sequence = 0; // later stored, higher
    std::string keys;           // every full key, each followed by a NUL
    bool hasKeyWithPrefix(const std::string& prefix) const;
    // A key that begins with `prefix` ending on a character boundary.
    bool hasKeyWithCharacterPrefix(const std::string& prefix) const;
};

class TrieNode {
public:
    static std::unique_ptr<TrieNode> trieNode() { return std::make_unique<TrieNode>(); }

    const std::vector<TrieEntry*>& items() const { return mItems; }
    bool isSorted() const { return mSorted; }
    std::size_t childCount() const { return mChildren.size(); }

    TrieNode* childForKey(std::uint32_t key) const;
    TrieNode* childForKeyCreating(std::uint32_t key);
    // Adds an entry: appended while sorting is deferred (or the list is not sorted
    // yet), else inserted at its place. Answers whether the list stopped being sorted.
    bool storeItem(TrieEntry* entry, bool deferSorting);
    void removeItem(const TrieEntry* entry);
    void sortItems();
    void printAtDepth(std::size_t depth, const std::function<std::string(std::uint32_t)>& keyName) const;

    // Every node below, this one first.
    template <typename F> void forEachNode(F&& f)
    {
        std::vector<TrieNode*> stack{this};
        while (!stack.empty()) {
            TrieNode* n = stack.back();
            stack.pop_back();
            f(*n);
            for (auto& c : n->mChildren)
                stack.push_back(c.second.get());
        }
    }

    static bool ordersBefore(const TrieEntry* a, const TrieEntry* b)
    {
        return a->score != b->score ? a->score > b->score : a->sequence > b->sequence;
    }

private:
    std::vector<TrieEntry*> mItems;
    std::vector<std::pair<std::uint32_t, std::unique_ptr<TrieNode>>> mChildren; // by key
    bool mSorted = true;
};

// Decides whether a candidate of the first term's list matches the whole query.
class TrieQueryItemValidator {
public:
    // `otherTerms`: every term but the first, cut to the depth; `matchTerms`: the
    // terms longer than the depth; `impossible`: some term has no list at all.
    TrieQueryItemValidator(std::vector<std::string> otherTerms, std::vector<std::string> matchTerms, bool impossible)
        : mOtherTerms(std::move(otherTerms)), mMatchTerms(std::move(matchTerms)), mImpossible(impossible)
    {
    }
    bool matchesItem(const TrieEntry& entry) const;
    bool matchesNothing() const { return mImpossible; }

private:
    std::vector<std::string> mOtherTerms;
    std::vector<std::string> mMatchTerms;
    bool mImpossible;
};

class Trie {
public:
    static constexpr std::size_t kNoIndex = std::size_t(std::numeric_limits<std::int64_t>::max());

    Trie(TrieKeywordGenerator& keywordGenerator, TrieScorer& scorer, std::size_t maxDepth);
    ~Trie();
    Trie(const Trie&) = delete;
    Trie& operator=(const Trie&) = delete;

    void addItem(const CompletionItem* item);
    void removeItem(const CompletionItem* item);
    void removeAllItems();
    bool containsItem(const CompletionItem* item) const { return mEntries.count(item) != 0; }
    std::size_t count() const { return mEntries.size(); }
    std::size_t maxDepth() const { return mMaxDepth; }

    // While deferred, additions append and lists are sorted when first read or by
    // sortPendingNodes; turning it off leaves the pending lists pending.
    void setDeferSorting(bool defer) { mDeferSorting = defer; }
    // Sorts pending lists until none is left (true) or `shouldStop` says so,
    // asked after every list.
    bool sortPendingNodes(const std::function<bool()>& shouldStop = {});
    bool hasPendingNodes() const { return !mUnsortedNodes.empty(); }

    // The matches of the search terms, best first, at most `limit` (0: all).
    std::vector<const CompletionItem*> itemsForTerms(const std::vector<std::string>& terms, std::size_t limit);

    // The list of the node reached by the term cut to the depth; null when none.
    const TrieNode* potentialMatchesForTerm(const std::string& term);
    std::vector<const TrieNode*> potentialMatchListsForTerms(const std::vector<std::string>& terms);
    static std::vector<std::string> cleanedTerms(const std::vector<std::string>& terms);
    std::vector<std::string> termsNeedingExtendedValidation(const std::vector<std::string>& terms) const;
    bool termExceedsTrieDepth(const std::string& term) const;
    std::string termCutToDepth(const std::string& term) const;

    bool isQueryRefinementOfCachedQuery(const std::vector<std::string>& terms) const;
    // Appends to `matches` the entries of `list` from `from` on that are not in it
    // yet and that the validator accepts; answers the index where the limit was
    // reached, the list's count at its end, or kNoIndex when nothing was scanned.
    static std::size_t fillMatchList(std::vector<TrieEntry*>& matches, std::size_t limit, const std::vector<TrieEntry*>& list,
                                     std::size_t from, const TrieQueryItemValidator& validator);
    void cacheQueryResults(const std::vector<TrieEntry*>& matches, const TrieNode* candidates, std::size_t lastIndex,
                           const std::vector<std::string>& terms);
    void invalidateCachedQuery();
    bool hasCachedQuery() const { return !mPreviousQueryTerms.empty(); }
    std::size_t lastCheckedCandidateIndex() const { return mLastCheckedCandidateIndex; }

    // A dump of the whole tree to the log.
    void print() const;
    // Number of nodes (root included), for measurements.
    std::size_t nodeCount() const;

private:
    std::uint32_t keyForCharacter(std::string_view character);
    std::uint32_t existingKeyForCharacter(std::string_view character) const;
    std::string nameOfKey(std::uint32_t key) const;
    // The nodes of the key's path (cut to the depth), made when `create`.
    template <typename F> void forEachNodeOfKey(std::string_view key, bool create, F&& f);
    TrieNode* nodeForPrefix(const std::string& prefix) const;
    void sortIfNeeded(TrieNode* node);

    TrieKeywordGenerator& mKeywordGenerator;
    TrieScorer& mScorer;
    std::size_t mMaxDepth;
    std::unique_ptr<TrieNode> mRoot;
    std::unordered_map<const CompletionItem*, std::unique_ptr<TrieEntry>> mEntries;
    std::uint64_t mNextSequence = 1;
    bool mDeferSorting = false;
    std::vector<TrieNode*> mUnsortedNodes;
    // Characters made of several code points get keys above the code points.
    std::unordered_map<std::string, std::uint32_t> mClusterKeys;
    std::vector<std::string> mClusterNames;

    // The cached query.
    std::vector<TrieEntry*> mPreviousMatches;
    std::vector<std::string> mPreviousQueryTerms;
    const TrieNode* mPreviousCandidateList = nullptr;
    std::size_t mLastCheckedCandidateIndex = 0;
};

// Hands out the matches of a query one at a time; each call continues the
// previous scan through the tree's query cache.
class TrieSearchEnumerator {
public:
    static std::unique_ptr<TrieSearchEnumerator> enumeratorWithTrie(Trie& trie, std::vector<std::string> searchTerms)
    {
        return std::make_unique<TrieSearchEnumerator>(trie, std::move(searchTerms));
    }
    TrieSearchEnumerator(Trie& trie, std::vector<std::string> searchTerms) : mTrie(trie), mSearchTerms(std::move(searchTerms)) {}
    // The next match, or null.
    const CompletionItem* nextResult();

private:
    Trie& mTrie;
    std::vector<std::string> mSearchTerms;
    std::uint32_t mNextResultIndex = 0;
};

} // namespace orvane
