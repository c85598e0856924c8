#pragma once
// The shared spell checker (enchant): one language for the program, words the
// user added kept in enchant's personal word list, and words ignored per
// document tag (each web view takes a tag of its own).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct str_enchant_broker EnchantBroker;
typedef struct str_enchant_dict EnchantDict;

namespace orvane {

class SpellChecker {
public:
    static SpellChecker& sharedSpellChecker();
    static std::int64_t uniqueSpellDocumentTag();

    // The language to check in: the first of the user's locale names ("de_DE.UTF-8";
    // "C" and "POSIX" name none) with a dictionary, else English, else the first
    // installed dictionary, as WebKit's checker takes one when it is given no
    // language; empty without any dictionary. `exists` tells whether a language
    // has a dictionary; `installed` lists the dictionaries in order.
    static std::string preferredLanguage(const std::vector<std::string>& localeNames,
                                         const std::vector<std::string>& installed,
                                         const std::function<bool(const std::string&)>& exists);

    // The language ("en_US"); setting one without a dictionary keeps the current one.
    // The dictionary itself (several megabytes) is read when a word is first
    // checked, not when the language is chosen.
    const std::string& language() const { return mLanguage; }
    bool setLanguage(const std::string& language);
    bool hasDictionary() { return dictionary() != nullptr; }
    // The languages enchant has dictionaries for, sorted, each once.
    std::vector<std::string> availableLanguages() const;

    // Whether the word is misspelled for that document (ignored words are not).
    bool isMisspelled(const std::string& word, std::int64_t documentTag);
    std::vector<std::string> guesses(const std::string& word);
    void ignoreWord(const std::string& word, std::int64_t documentTag);
    void learnWord(const std::string& word);
    void closeSpellDocumentWithTag(std::int64_t documentTag) { mIgnored.erase(documentTag); }

private:
    SpellChecker();
    EnchantDict* dictionary();
    EnchantBroker* mBroker = nullptr;
    EnchantDict* mDict = nullptr;
    bool mDictRequested = false;
    std::string mLanguage;
    std::map<std::int64_t, std::set<std::string>> mIgnored;
};

} // namespace orvane
