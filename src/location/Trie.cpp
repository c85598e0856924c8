/*
 * Finds stored items by the beginnings of their keywords, using a tree with one level per composed
 * character, down to mMaxDepth. addItem() puts one entry into the list of each node its keys pass
 * through, so a node lists the candidates for its prefix. A query finds a node per term, scans the
 * shortest list and checks the other terms against the entry's key text. mEntries owns the
 * entries; nodes and the cached query hold plain pointers, so changing the items drops the cache
 * first. Sorting can be deferred until sortPendingNodes() or a query needs it.
 */
#include "location/Trie.h"

#include "platform/Log.h"
#include "platform/Utf16.h"
#include "toolkit/StringExtras.h"

#include <algorithm>
#include <unordered_set>

namespace orvane {

namespace {

// Means that a character has no key, so no node can exist for it.
constexpr std::uint32_t kNoKey = 0xFFFFFFFF;
// One past the last Unicode code point, 0x10FFFF, so keys given to characters of several code
// points cannot collide with plain ones.
constexpr std::uint32_t kFirstClusterKey = 0x110000;

// Whether a character ends at byte `length` of `key`.
bool isCharacterBoundary(std::string_view key, std::size_t length)
{
    if (length >= key.size())
        return length == key.size();
    // Walks from the start, since a boundary cannot be told from the bytes at `length` alone. For
    // "e" plus a combining acute accent (1 + 2 bytes) and length 1, pos jumps from 0 to 3 and the
    // answer is no.
    std::size_t pos = 0;
    while (pos < length)
        pos = Utf16::composedSequenceEndUtf8(key, pos);
    return pos == length;
}

template <typename F> void forEachKey(const std::string& keys, F&& f)
{
    // Keys lie in one string, each closed by a zero byte: "ab", 0, "c", 0 gives "ab" and then "c".
    // The views point into that string and last only as long as it is unchanged.
    std::size_t start = 0;
    while (start < keys.size()) {
        std::size_t end = keys.find('\0', start);
        if (end == std::string::npos)
            end = keys.size();
        f(std::string_view(keys).substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

// ---- TrieEntry ----

bool TrieEntry::hasKeyWithPrefix(const std::string& prefix) const
{
    // Compares bytes only, so the prefix may end inside a composed character of the key.
    bool found = false;
    forEachKey(keys, [&](std::string_view key) {
        if (!found && key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0)
            found = true;
    });
    return found;
}

bool TrieEntry::hasKeyWithCharacterPrefix(const std::string& prefix) const
{
    // The boundary test makes this agree with the tree: a key starting with "e" and a combining
    // accent sits under the accented character's node, not under the one for "e", although its
    // first byte is the same.
    bool found = false;
    forEachKey(keys, [&](std::string_view key) {
        if (!found && key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
            isCharacterBoundary(key, prefix.size()))
            found = true;
    });
    return found;
}

// ---- TrieNode ----

TrieNode* TrieNode::childForKey(std::uint32_t key) const
{
    auto it = std::lower_bound(mChildren.begin(), mChildren.end(), key,
                               [](const auto& child, std::uint32_t k) { return child.first < k; });
    return it != mChildren.end() && it->first == key ? it->second.get() : nullptr;
}

TrieNode* TrieNode::childForKeyCreating(std::uint32_t key)
{
    auto it = std::lower_bound(mChildren.begin(), mChildren.end(), key,
                               [](const auto& child, std::uint32_t k) { return child.first < k; });
    if (it != mChildren.end() && it->first == key)
        return it->second.get();
    // Inserting at the lower bound keeps the children ordered by key, which the binary search in
    // both lookups depends on.
    return mChildren.insert(it, {key, trieNode()})->second.get();
}

bool TrieNode::storeItem(TrieEntry* entry, bool deferSorting)
{
    if (deferSorting || !mSorted) {
        // All keys of one item are stored one after the other: a second path
        // through this node finds the entry at the end.
        if (!mItems.empty() && mItems.back() == entry)
            return false;
        const bool wasSorted = mSorted;
        mItems.push_back(entry);
        mSorted = mItems.size() == 1 && wasSorted; // a single entry is in order
        // True only when this call turns a sorted list into an unsorted one, so addItem() queues
        // the node then and not again for each further entry.
        return wasSorted && !mSorted;
    }
    auto it = std::lower_bound(mItems.begin(), mItems.end(), entry, ordersBefore);
    // Keys "mail" and "map" of one item both pass the nodes for "m" and "ma"; the second pass
    // finds the entry already there.
    if (it != mItems.end() && *it == entry)
        return false;
    mItems.insert(it, entry);
    return false;
}

void TrieNode::removeItem(const TrieEntry* entry)
{
    if (mSorted) {
        auto it = std::lower_bound(mItems.begin(), mItems.end(), entry, ordersBefore);
        if (it != mItems.end() && *it == entry)
            mItems.erase(it);
        return;
    }
    // An unsorted list cannot be searched by order, so the whole of it is looked through.
    mItems.erase(std::remove(mItems.begin(), mItems.end(), entry), mItems.end());
}

void TrieNode::sortItems()
{
    if (mSorted)
        return;
    // Sorted on copies of the keys, side by side, rather than through the pointers.
    struct Keyed {
        double score;
        std::uint64_t sequence;
        TrieEntry* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(mItems.size());
    for (TrieEntry* e : mItems)
        keyed.push_back({e->score, e->sequence, e});
    // Higher scores come first and, among equal scores, the later stored entry. Sequence numbers
    // differ between entries, so the order is total and the same in every node.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.score != b.score ? a.score > b.score : a.sequence > b.sequence;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        mItems[i] = keyed[i].entry;
    mSorted = true;
}

void TrieNode::printAtDepth(std::size_t depth, const std::function<std::string(std::uint32_t)>& keyName) const
{
    std::string indent(depth, ' ');
    for (const TrieEntry* e : mItems)
        Log::message("%s%s", indent.c_str(), e->item->description().c_str());
    for (const auto& c : mChildren) {
        Log::message("%s%s:", indent.c_str(), keyName(c.first).c_str());
        c.second->printAtDepth(depth + 1, keyName);
    }
}

// ---- TrieQueryItemValidator ----

bool TrieQueryItemValidator::matchesItem(const TrieEntry& entry) const
{
    if (mImpossible)
        return false;
    // In the list of another term's node exactly when a stored key begins with
    // that term as far as the tree indexes it.
    for (const std::string& term : mOtherTerms)
        if (!entry.hasKeyWithCharacterPrefix(term))
            return false;
    // These terms are longer than the tree is deep, so being in a node's list proves only their
    // beginning; the full text is compared here.
    for (const std::string& term : mMatchTerms)
        if (!entry.hasKeyWithPrefix(term))
            return false;
    return true;
}

// ---- Trie ----

Trie::Trie(TrieKeywordGenerator& keywordGenerator, TrieScorer& scorer, std::size_t maxDepth)
    : mKeywordGenerator(keywordGenerator), mScorer(scorer), mMaxDepth(maxDepth), mRoot(TrieNode::trieNode())
{
}

Trie::~Trie() = default;

std::uint32_t Trie::keyForCharacter(std::string_view character)
{
    std::size_t pos = 0;
    char32_t cp = Utf16::decodeUtf8(character, pos);
    // One code point that fills the whole character is its own key. Anything longer gets the next
    // number from kFirstClusterKey up, and its place in mClusterNames lets nameOfKey() turn it
    // back.
    if (pos == character.size())
        return cp;
    std::string name(character);
    auto it = mClusterKeys.find(name);
    if (it != mClusterKeys.end())
        return it->second;
    std::uint32_t key = kFirstClusterKey + std::uint32_t(mClusterNames.size());
    mClusterKeys.emplace(name, key);
    mClusterNames.push_back(std::move(name));
    return key;
}

std::uint32_t Trie::existingKeyForCharacter(std::string_view character) const
{
    std::size_t pos = 0;
    char32_t cp = Utf16::decodeUtf8(character, pos);
    if (pos == character.size())
        return cp;
    // Unlike keyForCharacter(), this registers nothing: a search for a character that was never
    // stored must not grow the tables.
    auto it = mClusterKeys.find(std::string(character));
    return it == mClusterKeys.end() ? kNoKey : it->second;
}

std::string Trie::nameOfKey(std::uint32_t key) const
{
    if (key >= kFirstClusterKey)
        return key - kFirstClusterKey < mClusterNames.size() ? mClusterNames[key - kFirstClusterKey] : std::string();
    std::string s;
    Utf16::appendUtf8(s, key);
    return s;
}

template <typename F> void Trie::forEachNodeOfKey(std::string_view key, bool create, F&& f)
{
    // Calls `f` for each node below the root along the key: with mMaxDepth 3, "hello" reaches the
    // nodes for "h", "he" and "hel". Without `create` the walk stops at the first child that does
    // not exist.
    TrieNode* node = mRoot.get();
    std::size_t pos = 0;
    for (std::size_t depth = 0; depth < mMaxDepth && pos < key.size(); ++depth) {
        std::size_t end = Utf16::composedSequenceEndUtf8(key, pos);
        std::string_view character = key.substr(pos, end - pos);
        if (create) {
            node = node->childForKeyCreating(keyForCharacter(character));
        } else {
            std::uint32_t k = existingKeyForCharacter(character);
            node = k == kNoKey ? nullptr : node->childForKey(k);
            if (!node)
                return;
        }
        f(*node);
        pos = end;
    }
}

TrieNode* Trie::nodeForPrefix(const std::string& prefix) const
{
    TrieNode* node = mRoot.get();
    std::size_t pos = 0;
    for (std::size_t depth = 0; depth < mMaxDepth && pos < prefix.size(); ++depth) {
        std::size_t end = Utf16::composedSequenceEndUtf8(prefix, pos);
        std::uint32_t k = existingKeyForCharacter(std::string_view(prefix).substr(pos, end - pos));
        node = k == kNoKey ? nullptr : node->childForKey(k);
        if (!node)
            return nullptr;
        pos = end;
    }
    // No characters walked means the root, whose list is never filled, so an empty prefix answers
    // null like an unknown one.
    return node == mRoot.get() ? nullptr : node;
}

void Trie::addItem(const CompletionItem* item)
{
    if (!item)
        return;
    invalidateCachedQuery();
    // An item stored again gets a fresh entry with its current keywords and score, and a new
    // sequence number that puts it ahead of others with the same score.
    if (containsItem(item))
        removeItem(item);
    auto entry = std::make_unique<TrieEntry>();
    entry->item = item;
    entry->score = mScorer.scoreForItem(*item);
    entry->sequence = mNextSequence++;
    std::vector<std::string> keys = mKeywordGenerator.keywordsForItem(*item);
    for (const std::string& key : keys) {
        if (key.empty())
            continue;
        // The key text is kept so that removeItem() walks the same paths even if the generator
        // would now give other keywords, and so that long terms can be checked.
        entry->keys += key;
        entry->keys += '\0';
    }
    TrieEntry* e = entry.get();
    // mEntries takes ownership before the nodes receive the plain pointer; moving the unique_ptr
    // does not move the entry itself.
    mEntries.emplace(item, std::move(entry));
    for (const std::string& key : keys) {
        if (key.empty())
            continue;
        forEachNodeOfKey(key, true, [&](TrieNode& node) {
            if (node.storeItem(e, mDeferSorting))
                mUnsortedNodes.push_back(&node); // waits for sorting
        });
    }
}

void Trie::removeItem(const CompletionItem* item)
{
    // The cached matches are plain entry pointers, so they must go before the erase below frees
    // one of them.
    invalidateCachedQuery();
    auto it = mEntries.find(item);
    if (it == mEntries.end())
        return;
    TrieEntry* e = it->second.get();
    // Only list entries are taken out. Emptied nodes stay in the tree, which keeps the pointers in
    // mUnsortedNodes valid.
    forEachKey(e->keys, [&](std::string_view key) {
        forEachNodeOfKey(key, false, [&](TrieNode& node) { node.removeItem(e); });
    });
    mEntries.erase(it);
}

void Trie::removeAllItems()
{
    invalidateCachedQuery();
    // The pending pointers refer to nodes the old root owns, so they are dropped before the root
    // is replaced.
    mUnsortedNodes.clear();
    mRoot = TrieNode::trieNode();
    mEntries.clear();
}

bool Trie::sortPendingNodes(const std::function<bool()>& shouldStop)
{
    while (!mUnsortedNodes.empty()) {
        TrieNode* node = mUnsortedNodes.back();
        mUnsortedNodes.pop_back();
        node->sortItems();
        // Asked only after a node is sorted and while others wait, so a call with pending nodes
        // gets at least one done. False means some are left for a later call.
        if (shouldStop && !mUnsortedNodes.empty() && shouldStop())
            return false;
    }
    return true;
}

void Trie::sortIfNeeded(TrieNode* node)
{
    if (node && !node->isSorted())
        node->sortItems(); // stays in the pending list, where it is skipped later
}

std::vector<std::string> Trie::cleanedTerms(const std::vector<std::string>& terms)
{
    std::vector<std::string> r;
    for (const std::string& t : terms) {
        std::string c = StringUtils::stringByTrimmingWhitespace(t);
        if (!c.empty())
            r.push_back(std::move(c));
    }
    return r;
}

std::string Trie::termCutToDepth(const std::string& term) const
{
    // Counts composed characters, not bytes: with mMaxDepth 3, "hello" is cut to "hel", and an
    // accented letter made of several code points counts once.
    std::size_t pos = 0;
    for (std::size_t n = 0; n < mMaxDepth && pos < term.size(); ++n)
        pos = Utf16::composedSequenceEndUtf8(term, pos);
    return term.substr(0, pos);
}

bool Trie::termExceedsTrieDepth(const std::string& term) const
{
    if (term.size() < mMaxDepth)
        return false; // fewer bytes than characters allowed
    return termCutToDepth(term).size() < term.size();
}

std::vector<std::string> Trie::termsNeedingExtendedValidation(const std::vector<std::string>& terms) const
{
    std::vector<std::string> r;
    for (const std::string& t : terms)
        if (termExceedsTrieDepth(t))
            r.push_back(t);
    return r;
}

const TrieNode* Trie::potentialMatchesForTerm(const std::string& term)
{
    // The cut is needed because no node lies deeper than mMaxDepth. Sorting here means a list is
    // in order before itemsForTerms() scans it.
    TrieNode* node = nodeForPrefix(termCutToDepth(term));
    sortIfNeeded(node);
    return node;
}

std::vector<const TrieNode*> Trie::potentialMatchListsForTerms(const std::vector<std::string>& terms)
{
    std::vector<const TrieNode*> r;
    for (const std::string& t : terms)
        r.push_back(potentialMatchesForTerm(t));
    return r;
}

bool Trie::isQueryRefinementOfCachedQuery(const std::vector<std::string>& terms) const
{
    // Each earlier term must begin the term at the same position: after ["ab"], the query ["abc",
    // "d"] is a refinement, while ["d", "ab"] is not.
    if (mPreviousQueryTerms.empty() || terms.size() < mPreviousQueryTerms.size())
        return false;
    for (std::size_t i = 0; i < mPreviousQueryTerms.size(); ++i)
        if (terms[i].compare(0, mPreviousQueryTerms[i].size(), mPreviousQueryTerms[i]) != 0)
            return false;
    return true;
}

std::size_t Trie::fillMatchList(std::vector<TrieEntry*>& matches, std::size_t limit, const std::vector<TrieEntry*>& list,
                                std::size_t from, const TrieQueryItemValidator& validator)
{
    // A limit of 0 means no limit. kNoIndex says nothing was scanned, either because the limit was
    // already reached or because no candidates were left from `from` on.
    if ((limit && matches.size() >= limit) || from >= list.size())
        return kNoIndex;
    // Few matches are looked through; many (no limit) go through a set.
    std::unordered_set<const TrieEntry*> seen;
    const bool useSet = limit == 0 || limit > 32;
    if (useSet)
        seen.insert(matches.begin(), matches.end());
    for (std::size_t i = from; i < list.size(); ++i) {
        TrieEntry* e = list[i];
        bool present = useSet ? seen.count(e) != 0 : std::find(matches.begin(), matches.end(), e) != matches.end();
        if (present || !validator.matchesItem(*e))
            continue;
        matches.push_back(e);
        if (useSet)
            seen.insert(e);
        // Returns the index where scanning stopped: with limit 2 and matches at 1 and 3, the
        // answer is 3 and a later call can go on from 4. A list scanned to its end returns its
        // size.
        if (limit && matches.size() >= limit)
            return i;
    }
    return list.size();
}

void Trie::cacheQueryResults(const std::vector<TrieEntry*>& matches, const TrieNode* candidates, std::size_t lastIndex,
                             const std::vector<std::string>& terms)
{
    mPreviousMatches = matches;
    mPreviousCandidateList = candidates;
    mLastCheckedCandidateIndex = lastIndex;
    mPreviousQueryTerms = terms;
}

void Trie::invalidateCachedQuery()
{
    mPreviousMatches.clear();
    mPreviousQueryTerms.clear();
    mPreviousCandidateList = nullptr;
    mLastCheckedCandidateIndex = 0;
}

std::vector<const CompletionItem*> Trie::itemsForTerms(const std::vector<std::string>& terms, std::size_t limit)
{
    std::vector<std::string> cleaned = cleanedTerms(terms);
    if (cleaned.empty())
        return {};
    std::vector<const TrieNode*> lists = potentialMatchListsForTerms(cleaned);
    if (std::find(lists.begin(), lists.end(), nullptr) != lists.end())
        return {}; // some term has no list: nothing can match
    // Every list is in the same order (score, then the later stored first), so the
    // matches in the first term's order are the matches in any term's order: the
    // shortest list is scanned and the other terms are checked on each candidate.
    std::size_t scanned = 0;
    for (std::size_t i = 1; i < lists.size(); ++i)
        if (lists[i]->items().size() < lists[scanned]->items().size())
            scanned = i;
    const TrieNode* candidates = lists[scanned];
    std::vector<std::string> others;
    // The scanned term is left out, since being in its list already shows the match as far as the
    // tree goes. It still takes part in the check for long terms: at depth 3, the list for "hello"
    // is that of "hel" and also holds "help".
    for (std::size_t i = 0; i < cleaned.size(); ++i)
        if (i != scanned)
            others.push_back(termCutToDepth(cleaned[i]));
    TrieQueryItemValidator validator(std::move(others), termsNeedingExtendedValidation(cleaned), false);

    std::vector<TrieEntry*> matches;
    std::size_t start = 0;
    // The saved index counts positions in one particular list, so it is of use only when the same
    // node is scanned again. Earlier matches are tested against the new terms first, then the scan
    // goes on behind the last candidate checked.
    if (isQueryRefinementOfCachedQuery(cleaned) && candidates == mPreviousCandidateList) {
        fillMatchList(matches, limit, mPreviousMatches, 0, validator);
        start = mLastCheckedCandidateIndex + 1;
    }
    std::size_t last = fillMatchList(matches, limit, candidates->items(), start, validator);
    // When nothing new was scanned the older cache stays as it is, because its matches and index
    // still belong together.
    if (last != kNoIndex)
        cacheQueryResults(matches, candidates, last, cleaned);
    std::vector<const CompletionItem*> r;
    r.reserve(matches.size());
    for (const TrieEntry* e : matches)
        r.push_back(e->item);
    return r;
}

void Trie::print() const
{
    mRoot->printAtDepth(0, [this](std::uint32_t key) { return nameOfKey(key); });
}

std::size_t Trie::nodeCount() const
{
    std::size_t n = 0;
    mRoot->forEachNode([&](TrieNode&) { ++n; });
    return n;
}

// ---- TrieSearchEnumerator ----

const CompletionItem* TrieSearchEnumerator::nextResult()
{
    // Repeats the query with room for one more match: at index 2 it asks for 3 and returns the
    // third. The cached query lets the trie continue instead of starting over. At the end the
    // index stays put, so a further call asks again.
    auto results = mTrie.itemsForTerms(mSearchTerms, std::size_t(mNextResultIndex) + 1);
    if (results.size() > mNextResultIndex)
        return results[mNextResultIndex++];
    return nullptr;
}

} // namespace orvane
