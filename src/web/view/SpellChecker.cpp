/*
 * Checks words against a single enchant dictionary. The constructor picks a language from the
 * locale names, but the dictionary is requested only in dictionary(), which the word methods call
 * before they use mDict. Ignored words never reach enchant: they sit in a set for each document
 * tag, so one document's choices leave the others alone. Without a dictionary no word counts as
 * misspelled and no guesses come back.
 */
#include "web/view/SpellChecker.h"

#include "platform/Log.h"

#include <enchant.h>
#include <glib.h>

namespace orvane {

SpellChecker& SpellChecker::sharedSpellChecker()
{
    // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
    static SpellChecker* checker = new SpellChecker;
    return *checker;
}

std::int64_t SpellChecker::uniqueSpellDocumentTag()
{
    static std::int64_t next = 0;
    return ++next;
}

std::string SpellChecker::preferredLanguage(const std::vector<std::string>& localeNames,
                                            const std::vector<std::string>& installed,
                                            const std::function<bool(const std::string&)>& exists)
{
    std::vector<std::string> candidates;
    for (const std::string& name : localeNames) {
        // Without a dot or at sign the search gives npos and substr keeps the whole name:
        // "de_DE.UTF-8" becomes "de_DE", "de" stays "de".
        std::string language = name.substr(0, name.find_first_of(".@"));
        if (language.empty() || language == "C" || language == "POSIX")
            continue;
        candidates.push_back(language);
    }
    candidates.push_back("en_US");
    candidates.push_back("en");
    for (const std::string& c : candidates)
        if (exists(c))
            return c;
    // Under the C locale with no English dictionary WebKit would still check with
    // the first dictionary it finds: so does the program, or the two disagree on
    // every word.
    return installed.empty() ? std::string() : installed.front();
}

SpellChecker::SpellChecker()
{
    mBroker = enchant_broker_init();
    std::vector<std::string> names;
    // GLib lists the names from the most specific to the most general, ending in "C", so a plain
    // "de" dictionary is found when there is none for "de_DE".
    for (const gchar* const* l = g_get_language_names(); l && *l; ++l)
        names.push_back(*l);
    setLanguage(preferredLanguage(names, availableLanguages(), [this](const std::string& language) {
        return mBroker && enchant_broker_dict_exists(mBroker, language.c_str());
    }));
    if (mLanguage.empty())
        Log::message("No spelling dictionary is installed; spelling is off");
}

std::vector<std::string> SpellChecker::availableLanguages() const
{
    std::set<std::string> found;
    if (mBroker)
        enchant_broker_list_dicts(mBroker, [](const char* tag, const char*, const char*, const char*, void* data) {
            static_cast<std::set<std::string>*>(data)->insert(tag);
        }, &found);
    return {found.begin(), found.end()};
}

bool SpellChecker::setLanguage(const std::string& language)
{
    if (!mBroker || language.empty())
        return false;
    if (language == mLanguage)
        return true;
    if (!enchant_broker_dict_exists(mBroker, language.c_str()))
        return false;
    // Only a real change of language gets here. Clearing the flag along with the pointer makes the
    // next word load the new dictionary.
    if (mDict)
        enchant_broker_free_dict(mBroker, mDict);
    mDict = nullptr;
    mDictRequested = false;
    mLanguage = language;
    return true;
}

EnchantDict* SpellChecker::dictionary()
{
    if (!mDictRequested && mBroker && !mLanguage.empty()) {
        // Set before the request, so a dictionary that cannot be read is tried and logged once,
        // not for every word, until setLanguage changes the language.
        mDictRequested = true;
        mDict = enchant_broker_request_dict(mBroker, mLanguage.c_str());
        if (!mDict)
            Log::message("The spelling dictionary for %s could not be read; spelling is off", mLanguage.c_str());
    }
    return mDict;
}

bool SpellChecker::isMisspelled(const std::string& word, std::int64_t documentTag)
{
    // dictionary() comes last, so an empty or malformed word does not load it; once it has
    // succeeded, mDict can be used directly below.
    if (word.empty() || !g_utf8_validate(word.c_str(), gssize(word.size()), nullptr) || !dictionary())
        return false;
    auto it = mIgnored.find(documentTag);
    if (it != mIgnored.end() && it->second.count(word))
        return false;
    // enchant answers 0 for a known word, a positive number for an unknown one and a negative one
    // on error; an error thus counts as spelled correctly.
    return enchant_dict_check(mDict, word.c_str(), gssize(word.size())) > 0;
}

std::vector<std::string> SpellChecker::guesses(const std::string& word)
{
    std::vector<std::string> out;
    if (word.empty() || !g_utf8_validate(word.c_str(), gssize(word.size()), nullptr) || !dictionary())
        return out;
    size_t count = 0;
    char** list = enchant_dict_suggest(mDict, word.c_str(), gssize(word.size()), &count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(list[i]);
    // The list belongs to enchant's allocator and goes back to it once its strings are copied.
    if (list)
        enchant_dict_free_string_list(mDict, list);
    return out;
}

void SpellChecker::ignoreWord(const std::string& word, std::int64_t documentTag)
{
    if (!word.empty())
        mIgnored[documentTag].insert(word);
}

void SpellChecker::learnWord(const std::string& word)
{
    if (!word.empty() && g_utf8_validate(word.c_str(), gssize(word.size()), nullptr) && dictionary())
        enchant_dict_add(mDict, word.c_str(), gssize(word.size()));
}

} // namespace orvane
