// Spelling of the word under the page's context menu: misspelled words and their
// guesses, words ignored in one view only, learned words, replacing the word in
// the page, and the continuous-checking setting. The word comes from a real right
// click in an editable part of the page.
#include "web/WebViewTestSupport.h"

#include "platform/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/RealPointer.h"
#include "support/WebTestUtil.h"
#include "web/view/SpellChecker.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const char* kPage = "<title>edit</title><div id=e contenteditable style='font-size:40px'><span id=w>wrold</span> "
                    "<span id=ok>house</span></div>";

// A right click on an element with a real pointer, WebKit's own menu kept from showing.
bool rightClick(BrowserWindow& w, const std::string& id)
{
    gulong handler = g_signal_connect(w.view->webView(), "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }), nullptr);
    auto v = w.js("(function(){var r=document.getElementById('" + id + "').getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()");
    bool ok = v && v->isArray() && v->asArray().size() == 2 &&
              RealPointer::click(GTK_WIDGET(w.view->webView()), v->asArray()[0].asReal(), v->asArray()[1].asReal(), 3);
    RunLoop::runFor(0.2);
    g_signal_handler_disconnect(w.view->webView(), handler);
    return ok;
}

bool wordUnderMenuIs(BrowserWindow& w, const std::string& word)
{
    return RunLoop::runUntil([&] { return w.view->pageScripts().spellWord() == word; }, 5);
}

} // namespace

TEST(Spelling, CheckerFindsGuessesIgnoresPerTagAndLearns)
{
    auto& checker = SpellChecker::sharedSpellChecker();
    ASSERT_TRUE(checker.hasDictionary()) << "no spelling dictionary (hunspell-en-us) installed";
    std::int64_t one = SpellChecker::uniqueSpellDocumentTag(), two = SpellChecker::uniqueSpellDocumentTag();
    EXPECT_NE(one, two);
    EXPECT_TRUE(checker.isMisspelled("wrold", one));
    EXPECT_FALSE(checker.isMisspelled("world", one));
    EXPECT_FALSE(checker.isMisspelled("", one));
    EXPECT_FALSE(checker.isMisspelled("\xff\xfe", one)); // not text
    auto guesses = checker.guesses("wrold");
    EXPECT_NE(std::find(guesses.begin(), guesses.end(), "world"), guesses.end());
    checker.ignoreWord("wrold", one);
    EXPECT_FALSE(checker.isMisspelled("wrold", one));
    EXPECT_TRUE(checker.isMisspelled("wrold", two));
    checker.closeSpellDocumentWithTag(one);
    EXPECT_TRUE(checker.isMisspelled("wrold", one));
    EXPECT_TRUE(checker.isMisspelled("orvanequux", two));
    checker.learnWord("orvanequux");
    EXPECT_FALSE(checker.isMisspelled("orvanequux", two));
    EXPECT_FALSE(checker.setLanguage("xx_NOWHERE"));
    EXPECT_FALSE(checker.language().empty());
}

TEST(Spelling, WordUnderTheContextMenuIsCheckedIgnoredPerViewAndReplaced)
{
    ASSERT_TRUE(SpellChecker::sharedSpellChecker().hasDictionary());
    LoopbackServer server;
    server.handle("/edit", HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, kPage});
    BrowserWindow first, second;
    ASSERT_TRUE(first.load(server.url("/edit")));
    ASSERT_TRUE(second.load(server.url("/edit")));
    EXPECT_NE(first.view->spellDocumentTag(), second.view->spellDocumentTag());

    // No word yet: nothing to check.
    EXPECT_FALSE(first.view->isCurrentWordMisspelled());
    EXPECT_FALSE(first.view->suggestionsForCurrentWordWithMax(3).has_value());

    ASSERT_TRUE(rightClick(first, "w"));
    ASSERT_TRUE(wordUnderMenuIs(first, "wrold"));
    EXPECT_TRUE(first.view->isCurrentWordMisspelled());
    auto three = first.view->suggestionsForCurrentWordWithMax(3);
    ASSERT_TRUE(three);
    EXPECT_LE(three->size(), 3u);
    EXPECT_FALSE(three->empty());
    auto all = SpellChecker::sharedSpellChecker().guesses("wrold");
    ASSERT_GE(all.size(), three->size());
    EXPECT_TRUE(std::equal(three->begin(), three->end(), all.begin())); // the first ones, in order

    // Ignored in this view only.
    first.view->ignoreCurrentWord();
    EXPECT_FALSE(first.view->isCurrentWordMisspelled());
    EXPECT_FALSE(first.view->suggestionsForCurrentWordWithMax(3).has_value());
    ASSERT_TRUE(rightClick(second, "w"));
    ASSERT_TRUE(wordUnderMenuIs(second, "wrold"));
    EXPECT_TRUE(second.view->isCurrentWordMisspelled());

    // A correct word has no guesses.
    ASSERT_TRUE(rightClick(second, "ok"));
    ASSERT_TRUE(wordUnderMenuIs(second, "house"));
    EXPECT_FALSE(second.view->isCurrentWordMisspelled());
    EXPECT_FALSE(second.view->suggestionsForCurrentWordWithMax(3).has_value());

    // Replacing puts the text in place of the word under the menu.
    ASSERT_TRUE(rightClick(second, "w"));
    ASSERT_TRUE(wordUnderMenuIs(second, "wrold"));
    second.js("(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('w').firstChild);"
              "var s=getSelection();s.removeAllRanges();s.addRange(r);})()");
    second.view->replaceCurrentWordWith("world");
    EXPECT_TRUE(RunLoop::runUntil([&] {
        auto t = second.js("document.getElementById('e').textContent");
        return t && t->isString() && t->asString() == "world house";
    }, 5));
}

TEST(Spelling, ContinuousCheckingFollowsTheUserDefault)
{
    BrowserWindow w;
    UserDefaults::standard().removeObject("WebContinuousSpellCheckingEnabled");
    EXPECT_FALSE(w.view->isSpellingEnabledForCurrentEditor()); // absent counts as off
    w.view->setSpellingEnabledForCurrentEditor(true);
    EXPECT_TRUE(UserDefaults::standard().boolForKey("WebContinuousSpellCheckingEnabled"));
    EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(QVWebConfiguration::webContext()));
    w.view->setSpellingEnabledForCurrentEditor(false);
    EXPECT_FALSE(webkit_web_context_get_spell_checking_enabled(QVWebConfiguration::webContext()));
    w.view->setSpellingLanguage(std::nullopt); // ignored
    // A language chosen while checking is off reaches WebKit when checking is turned on.
    w.view->setSpellingLanguage(std::string("en_US"));
    EXPECT_EQ(SpellChecker::sharedSpellChecker().language(), "en_US");
    w.view->setSpellingEnabledForCurrentEditor(true);
    const gchar* const* languages = webkit_web_context_get_spell_checking_languages(QVWebConfiguration::webContext());
    ASSERT_TRUE(languages && languages[0]);
    EXPECT_STREQ(languages[0], "en_US");
    EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(QVWebConfiguration::webContext()));
    w.view->setSpellingEnabledForCurrentEditor(false);
}
