#pragma once
// The content-blocker rule lists of every web view: "OrvaneContentRules" (cookie
// blocking, from the cookie preference and the sites' cookie permissions) and
// "OrvaneAdBlockRules" (element hiding, from the ad-blocking stylesheets while ad
// blocking is on). The lists are rebuilt whenever the permissions or one of the
// two preferences change; loads wait until the current cookie list is installed.
//
// "Accept no cookies" also needs the engine itself to refuse cookies (a page
// script's document.cookie is beyond any content rule): every rebuild sets the
// engine's accept policy as well, and loads wait until the engine has taken it
// too. The engine takes it in its network process, which gets the change on
// another channel than the load that follows; a load let go earlier could reach
// that process first and run under the old policy.
//
// The WebKit side (compiling and installing into the views' user content
// managers, and the cookie accept policy of the network session) is a Compiler
// registered by the web-view layer.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class QVPermission;

class QVContentRules {
public:
    static constexpr const char* kCookieRulesIdentifier = "OrvaneContentRules";
    static constexpr const char* kAdBlockRulesIdentifier = "OrvaneAdBlockRules";
    static constexpr const char* kUserStylesheetName = "user_ad_blocking.css";
    static constexpr const char* kBaseStylesheetName = "ad_blocking.css";

    // A compiled rule list, owned by the compiler's side.
    using CompiledList = std::shared_ptr<void>;

    class Compiler {
    public:
        virtual ~Compiler() = default;
        // Compiles `json` under `identifier` and calls `done` later on the main
        // thread with the list, or with null and an error text.
        virtual void compile(const std::string& identifier, const std::string& json,
                             std::function<void(CompiledList list, const std::string& error)> done) = 0;
        // Installs `list` in every web view in place of the list installed under
        // the identifier before.
        virtual void apply(const std::string& identifier, const CompiledList& list) = 0;
        // Sets the engine's cookie accept policy ("never" when `refuseAll`, else
        // its default) and calls `applied` on the main thread once the engine
        // has it in effect for the loads that follow. With nothing to set, at once.
        virtual void applyAcceptPolicy(bool refuseAll, std::function<void()> applied)
        {
            (void)refuseAll;
            applied();
        }
    };

    static QVContentRules& sharedContentRules();
    ~QVContentRules();

    // Sets the compiler (the web-view layer does this before the first view) and
    // builds the lists with it. Null goes back to building without installing.
    void setCompiler(Compiler* compiler);

    // True when the cookie list is compiled and installed and the engine has the
    // accept policy asked with it; else `completion` is kept and called later on
    // the main thread with the outcome (false: the cookie list could not be compiled).
    bool prepareCookieRules(std::function<void(bool)> completion);
    bool cookieRulesReady() const { return mCookieRulesReady && !mRebuildPending; }

    void scheduleRebuild();
    void rebuild();
    std::string encodedRules();
    std::string encodedAdBlockRules();
    void compileRules(const std::string& json, const std::string& identifier);
    void applyRuleList(const CompiledList& list, const std::string& identifier);
    void finishCookieRules(bool ready);
    // Asks the compiler to set the engine's accept policy for the preference as it is now.
    void applyAcceptPolicy();

    // The lists installed now, for a web view made after they were compiled.
    const std::map<std::string, CompiledList>& installedRuleLists() const { return mRuleLists; }
    // The text of the list installed under the identifier (empty when none).
    std::string installedRules(const std::string& identifier) const;

    // Pure rule building.
    // The cookie list for a cookie behaviour (nothing when it could not be read)
    // and the cookie permissions.
    static std::string encodeCookieRules(std::optional<std::int32_t> cookieBehavior,
                                         const std::vector<QVPermission>& cookiePermissions);
    // Whether the web engine itself must refuse every cookie (also those a page
    // script sets through document.cookie, which no content rule reaches): only
    // when the cookie behaviour is "accept no cookies".
    static bool refusesAllCookies(std::optional<std::int32_t> cookieBehavior);
    // The same for the preference as it is now.
    static bool refusesAllCookies();
    // The ad list; `stylesheet` is read only when ad blocking is on.
    static std::string encodeAdBlockRules(bool enabled, const std::function<std::string()>& stylesheet);
    // Serialises compactly, adding the placeholder rule to an empty list.
    static std::string encodeRuleList(nlohmann::json rules);
    // The url-filter matching every URL of the host and its subdomains.
    static std::string hostPattern(const std::string& asciiHost);
    // The host in the form WebKit's rule compiler accepts: lowercase ASCII
    // letters, digits, dots and hyphens (international names in punycode);
    // nothing when the host has no such form.
    static std::optional<std::string> ruleHost(const std::string& host);
    // The base stylesheet (read once) with the profile's user stylesheet appended.
    static std::string adBlockStylesheet(const std::string& profilePath);

private:
    QVContentRules();
    Compiler* mCompiler = nullptr;
    std::map<std::string, CompiledList> mRuleLists;
    std::map<std::string, std::string> mCompiledRules;
    bool mRebuildPending = false;
    bool mCookieRulesReady = false;
    std::vector<std::function<void(bool)>> mCookieCompletions;
    std::map<std::string, std::string> mRequestedRules;
    std::uint64_t mCompilerGeneration = 0;
    bool mInPrepare = false;
    // The outcome of the current cookie list, once known, while the engine's
    // policy is still on its way.
    std::optional<bool> mCookieListOutcome;
    // The accept policy asks to the compiler, numbered; the last one answered.
    std::uint64_t mPolicyRequest = 0;
    std::uint64_t mPolicyApplied = 0;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
