/*
 * Builds the cookie and ad-hiding rule lists as JSON text and has them compiled and installed when
 * the text differs from what is installed or under way. Changes of permissions or preferences
 * schedule one rebuild, which asks for the accept policy first and then compiles both lists.
 * Callers waiting for cookie rules are answered once two independent results are in: the outcome
 * of the cookie list and the engine's answer to the latest policy request. Late answers are
 * recognised by a compiler generation, a request number or the requested text, and are dropped or
 * leave the wait in place.
 */
#include "web/policy/QVContentRules.h"

#include "profile/PreferenceManager.h"
#include "platform/FileUtil.h"
#include "platform/GRef.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "platform/RunLoop.h"
#include "web/policy/QVAdBlockRules.h"
#include "web/policy/QVPermissionManager.h"

#include <algorithm>
#include <glib.h>

namespace orvane {

using nlohmann::json;

namespace {

constexpr const char* kCookieBehaviorPref = kParunPrefCookieDefaultAcceptPolicy;
constexpr const char* kBlockAdsPref = kParunPrefBlockAds;

// Dots plus one: "example.com" has 2 labels and "shop.example.com" has 3.
size_t labelCount(const std::string& host)
{
    return size_t(std::count(host.begin(), host.end(), '.')) + 1;
}

} // namespace

// The first call creates the object and builds the lists before returning it, so the rule texts
// are recorded even while no compiler is set.
QVContentRules& QVContentRules::sharedContentRules()
{
    static QVContentRules* shared = [] {
        auto* rules = new QVContentRules();
        rules->rebuild();
        return rules;
    }();
    return *shared;
}

QVContentRules::QVContentRules()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QVPermissionsChangedNotification, nullptr, [this](const Notification&) { scheduleRebuild(); });
    auto& prefs = PreferenceManager::sharedInstance();
    prefs.addObserver(this, kCookieBehaviorPref);
    prefs.addObserver(this, kBlockAdsPref);
    // The observers schedule a rebuild instead of running it, so several changes in one turn of
    // the main loop lead to a single rebuild.
    center.addObserver(this, kPrefChangedNotification, this, [this](const Notification&) { scheduleRebuild(); });
}

QVContentRules::~QVContentRules()
{
    *mAlive = false;
    // Drops the pending rebuild and any deferred completions, which capture this object. Compiler
    // callbacks hold a weak pointer to the alive flag and see it expire when the members are
    // destroyed.
    RunLoop::cancelPreviousPerformRequests(this);
    NotificationCenter::defaultCenter().removeObserver(this);
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
        prefs->removeObserver(this);
}

void QVContentRules::setCompiler(Compiler* compiler)
{
    mCompiler = compiler;
    // Answers still on their way from the former compiler carry the old generation and are
    // ignored. Completions already waiting are kept and are answered by the build below.
    ++mCompilerGeneration;
    mRuleLists.clear();
    mCompiledRules.clear();
    mRequestedRules.clear();
    mCookieRulesReady = false;
    mCookieListOutcome.reset();
    // The old compiler's policy answers no longer count, so its open requests are treated as
    // settled. Otherwise a switch to null, which makes no new request, would leave the cookie
    // completions waiting forever.
    mPolicyApplied = mPolicyRequest;
    RunLoop::cancelPreviousPerformRequests(this, "rebuild");
    rebuild();
}

// When it returns true the completion is not called, and the caller goes on by itself.
bool QVContentRules::prepareCookieRules(std::function<void(bool)> completion)
{
    if (cookieRulesReady())
        return true;
    mCookieCompletions.push_back(std::move(completion));
    // Nothing under way (the last list failed): build again.
    if (!mRebuildPending && !mRequestedRules.count(kCookieRulesIdentifier) && mPolicyApplied == mPolicyRequest) {
        // Without a compiler the rebuild finishes at once. The flag makes completions wait for a
        // later loop turn, so none runs before this method has returned false.
        mInPrepare = true;
        rebuild();
        mInPrepare = false;
    }
    return false;
}

void QVContentRules::scheduleRebuild()
{
    if (mRebuildPending)
        return;
    mRebuildPending = true;
    // Cleared now and not in the delayed rebuild, so a load that asks in between has to wait for
    // the new list.
    mCookieRulesReady = false;
    RunLoop::performAfterDelay(this, 0, [this] { rebuild(); }, "rebuild");
}

void QVContentRules::rebuild()
{
    mRebuildPending = false;
    RunLoop::cancelPreviousPerformRequests(this, "rebuild");
    mCookieListOutcome.reset();
    // Must come before the compile calls. An unchanged cookie list finishes immediately, and it
    // has to see the new policy request as open or loads would be let go too early. The outcome
    // reset above keeps an immediate policy answer from finishing with the previous list's result.
    applyAcceptPolicy();
    compileRules(encodedRules(), kCookieRulesIdentifier);
    compileRules(encodedAdBlockRules(), kAdBlockRulesIdentifier);
}

std::string QVContentRules::encodedRules()
{
    bool read = false;
    std::int32_t behavior = PreferenceManager::sharedInstance().getIntPref(kCookieBehaviorPref, &read);
    return encodeCookieRules(read ? std::optional<std::int32_t>(behavior) : std::nullopt,
                             QVPermissionManager::permissionManager().permissionsOfType(std::string(QVPermissionTypeCookie)));
}

bool QVContentRules::refusesAllCookies(std::optional<std::int32_t> cookieBehavior)
{
    // An empty optional never equals the value, so an unreadable preference does not refuse
    // cookies.
    return cookieBehavior == kCookieAcceptNone;
}

bool QVContentRules::refusesAllCookies()
{
    bool read = false;
    std::int32_t behavior = PreferenceManager::sharedInstance().getIntPref(kCookieBehaviorPref, &read);
    return refusesAllCookies(read ? std::optional<std::int32_t>(behavior) : std::nullopt);
}

std::string QVContentRules::encodedAdBlockRules()
{
    bool read = false;
    bool enabled = PreferenceManager::sharedInstance().getBooleanPref(kBlockAdsPref, &read);
    return encodeAdBlockRules(read && enabled,
                              [] { return adBlockStylesheet(PreferenceManager::sharedInstance().profilePath()); });
}

std::string QVContentRules::encodeCookieRules(std::optional<std::int32_t> cookieBehavior,
                                              const std::vector<QVPermission>& cookiePermissions)
{
    json rules = json::array();
    // The general rule goes first so that the host rules after it can override it. With all
    // cookies blocked, an allowed "example.com" adds "ignore-previous-rules" for that host, which
    // lifts the block there.
    if (cookieBehavior == kCookieAcceptNone)
        rules.push_back({{"trigger", {{"url-filter", ".*"}}}, {"action", {{"type", "block-cookies"}}}});
    else if (cookieBehavior == kCookieAcceptFromOriginatingServer)
        rules.push_back({{"trigger", {{"url-filter", ".*"}, {"load-type", json::array({"third-party"})}}},
                         {"action", {{"type", "block-cookies"}}}});

    struct Entry {
        std::string host;
        const char* action;
    };
    std::vector<Entry> entries;
    for (const auto& permission : cookiePermissions) {
        if (permission.host().empty())
            continue;
        const char* action = nullptr;
        if (permission.policy() == QVPermissionAllow)
            action = "ignore-previous-rules";
        else if (permission.policy() == QVPermissionDeny || permission.policy() == QVPermissionAllowForSession)
            action = "block-cookies";
        else
            continue;
        auto host = ruleHost(permission.host());
        if (!host) {
            Log::warning("Cookie rule for the host \"%s\" skipped: not a valid host name", permission.host().c_str());
            continue;
        }
        entries.push_back({*host, action});
    }
    // A later rule overrides an earlier one: parents first, so a more specific
    // host wins over its domain.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return labelCount(a.host) < labelCount(b.host); });
    for (const auto& e : entries)
        rules.push_back({{"trigger", {{"url-filter", hostPattern(e.host)}}}, {"action", {{"type", e.action}}}});
    return encodeRuleList(std::move(rules));
}

std::string QVContentRules::encodeAdBlockRules(bool enabled, const std::function<std::string()>& stylesheet)
{
    json rules = json::array();
    if (enabled) {
        for (auto& rule : QVAdBlockRules::contentRulesForStylesheet(stylesheet()))
            rules.push_back(std::move(rule));
    }
    return encodeRuleList(std::move(rules));
}

std::string QVContentRules::encodeRuleList(json rules)
{
    // WebKit rejects a rule list without rules, so an empty one gets a rule for a scheme that
    // ordinary URLs do not use. This also lets switched-off ad blocking replace the list installed
    // before.
    if (rules.empty())
        rules.push_back({{"trigger", {{"url-filter", "^orvane-no-match:"}}}, {"action", {{"type", "block-cookies"}}}});
    // Invalid UTF-8 is replaced in the output; the default handler would throw.
    return rules.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string QVContentRules::hostPattern(const std::string& asciiHost)
{
    std::string escaped;
    for (char c : asciiHost) {
        if (std::string_view(".^$*+?()[]{}|\\/").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return "^[a-z]+://([^/@]*@)?([^/@:]*\\.)?" + escaped + "(:[0-9]+)?/";
}

std::optional<std::string> QVContentRules::ruleHost(const std::string& host)
{
    if (host.empty())
        return std::nullopt;
    GCharPtr ascii(g_hostname_to_ascii(host.c_str()));
    if (!ascii)
        return std::nullopt;
    GCharPtr lower(g_ascii_strdown(ascii.c_str(), -1));
    std::string result = lower.c_str();
    if (result.empty())
        return std::nullopt;
    // Conversion to ASCII does not rule out other characters, so a name such as "my_host" is
    // turned down here.
    for (char c : result)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return std::nullopt;
    return result;
}

std::string QVContentRules::adBlockStylesheet(const std::string& profilePath)
{
    static const std::string base = [] {
        auto bytes = Resources::data(kBaseStylesheetName);
        if (!bytes || !g_utf8_validate(bytes->data(), gssize(bytes->size()), nullptr))
            return std::string();
        return *bytes;
    }();
    std::string user;
    // The user file is read again on each call, so an edit takes effect at the next rebuild with
    // ad blocking on. If it is missing or not valid UTF-8, the base is used alone.
    if (!profilePath.empty() && FileUtil::readFile(Paths::join(profilePath, kUserStylesheetName), user) &&
        g_utf8_validate(user.data(), gssize(user.size()), nullptr))
        return base + "\n" + user;
    return base;
}

void QVContentRules::compileRules(const std::string& text, const std::string& identifier)
{
    auto requested = mRequestedRules.find(identifier);
    // The same text is already being compiled, and its callback will report the outcome.
    if (requested != mRequestedRules.end() && requested->second == text)
        return;
    auto compiled = mCompiledRules.find(identifier);
    if (compiled != mCompiledRules.end() && compiled->second == text) {
        // With A installed and B being compiled, a return to A drops the request for B. B's
        // callback then finds no matching request and cannot replace A.
        mRequestedRules.erase(identifier);
        if (identifier == kCookieRulesIdentifier)
            finishCookieRules(true);
        return;
    }
    if (!mCompiler) {
        // No web view layer yet: nothing to install into.
        mRequestedRules.erase(identifier);
        mCompiledRules[identifier] = text;
        if (identifier == kCookieRulesIdentifier)
            finishCookieRules(true);
        return;
    }
    mRequestedRules[identifier] = text;
    std::weak_ptr<bool> alive = mAlive;
    auto generation = mCompilerGeneration;
    mCompiler->compile(identifier, text, [this, alive, generation, identifier, text](CompiledList list, const std::string& error) {
        if (alive.expired() || generation != mCompilerGeneration)
            return;
        auto it = mRequestedRules.find(identifier);
        // A newer text has been requested or the request was dropped, so this result is out of
        // date and must not be installed.
        if (it == mRequestedRules.end() || it->second != text)
            return;
        // Removed on failure too, so the same text can be tried again. A failed compile leaves the
        // earlier list and its recorded text in place.
        mRequestedRules.erase(it);
        if (!list) {
            Log::warning("Couldn't compile content rules (%s): %s", identifier.c_str(), error.c_str());
        } else {
            applyRuleList(list, identifier);
            mCompiledRules[identifier] = text;
        }
        // With a rebuild pending this list may already be outdated, so the waiting loads are left
        // for that rebuild to answer.
        if (identifier == kCookieRulesIdentifier && !mRebuildPending)
            finishCookieRules(bool(list));
    });
}

void QVContentRules::applyRuleList(const CompiledList& list, const std::string& identifier)
{
    if (mCompiler)
        mCompiler->apply(identifier, list);
    mRuleLists[identifier] = list;
}

std::string QVContentRules::installedRules(const std::string& identifier) const
{
    auto it = mCompiledRules.find(identifier);
    return it == mCompiledRules.end() ? std::string() : it->second;
}

void QVContentRules::applyAcceptPolicy()
{
    // No request is numbered here, so the cookie rules do not wait for an answer that nobody would
    // give.
    if (!mCompiler)
        return;
    mCookieRulesReady = false;
    auto request = ++mPolicyRequest;
    std::weak_ptr<bool> alive = mAlive;
    auto generation = mCompilerGeneration;
    mCompiler->applyAcceptPolicy(refusesAllCookies(), [this, alive, generation, request] {
        if (alive.expired() || generation != mCompilerGeneration)
            return;
        // The engine takes the asks in order: this one answers the earlier ones too.
        mPolicyApplied = std::max(mPolicyApplied, request);
        // If requests 3 and 4 are open, the answer to 3 leaves the wait in place and the answer to
        // 4 ends it. When the list outcome is not known yet, the compile callback finishes
        // instead.
        if (mPolicyApplied == mPolicyRequest && mCookieListOutcome && !mRebuildPending)
            finishCookieRules(*mCookieListOutcome);
    });
}

void QVContentRules::finishCookieRules(bool ready)
{
    // Stored before the policy check, so that the policy callback can finish with it if the list
    // is done first.
    mCookieListOutcome = ready;
    if (mPolicyApplied != mPolicyRequest)
        return; // the loads wait for the engine's accept policy as well
    mCookieRulesReady = ready;
    // Taken out before any is called, so a completion that calls prepareCookieRules again adds to
    // a fresh queue and does not disturb the loop.
    auto completions = std::move(mCookieCompletions);
    mCookieCompletions.clear();
    if (completions.empty())
        return;
    auto deliver = [completions = std::move(completions), ready] {
        for (const auto& completion : completions)
            completion(ready);
    };
    if (mInPrepare)
        RunLoop::performAfterDelay(this, 0, deliver, "completions");
    else
        deliver();
}

} // namespace orvane
