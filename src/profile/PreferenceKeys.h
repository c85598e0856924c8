/*
 * Fixes the exact key strings under which preferences are stored, the names used in change
 * notifications, and the numbers and strings stored as values. There is no logic here, and nothing
 * ties a value to its key: the values are plain integers and strings, so the compiler accepts a
 * cookie value written under a download key. Constants can be renamed freely, but changing a
 * string or number orphans or reinterprets what is already stored. Old keys and values have their
 * own constants, whose numbering differs from the current one and must not be mixed with it.
 */
#pragma once
// Preference keys and their enumerated values. Keys are dotted names read and
// written through PreferenceManager; the values live in the user-defaults store.

#include <cstdint>

namespace orvane {

// Posted once to each registered observer (as the notification object) for every
// set or clear of a key it follows; the user info's "pref_name" holds the key.
inline constexpr const char* kPrefChangedNotification = "PrefChangedNotification";
// The notification name is the same whichever key changed, so an observer that follows several
// keys has to read this entry to tell them apart.
inline constexpr const char* kPrefChangedPrefNameUserInfoKey = "pref_name";

// The application's own newer keys.
inline constexpr const char* kOrvanePrefCompactToolbar = "orvane.toolbar.compact";
inline constexpr const char* kOrvanePrefEnhancedMode = "orvane.enhanced_mode";
inline constexpr const char* kOrvanePrefReadingListEnabled = "orvane.reading_list.enabled";
inline constexpr const char* kOrvanePrefVerticalTabs = "orvane.tabs.vertical";
inline constexpr const char* kOrvanePrefVerticalTabsCollapsed = "orvane.tabs.collapsed";
inline constexpr const char* kOrvanePrefVerticalTabsHover = "orvane.tabs.expand_on_hover";
inline constexpr const char* kOrvanePrefVerticalTabsWidth = "orvane.tabs.width";
// Public keys (base64 Ed25519) whose signatures admit an outside preference pane.
inline constexpr const char* kOrvanePrefTrustedPaneKeys = "orvane.trusted_pane_keys";

// Keys taken over from the predecessor. The eight keys holding "%i" are format
// templates taking a provider number.
inline constexpr const char* kParunPrefAcceptLanguages = "intl.accept_languages";
// A separate entry from intl.accept_languages: setting or clearing this one leaves the other's
// value in place.
inline constexpr const char* kParunPrefAcceptLanguagesOverride = "orvane.accept_languages";
inline constexpr const char* kParunPrefAllowDangerousPlugins = "orvane.allow_dangerous_plugins";
inline constexpr const char* kParunPrefAlwaysShowTabBar = "orvane.tab_bar_always_visible";
inline constexpr const char* kParunPrefAutoOpenDownloads = "browser.download.manager.openDownloadedFiles";
inline constexpr const char* kParunPrefBackspaceAction = "browser.backspace_action";
inline constexpr const char* kParunPrefBlockAds = "orvane.enable_ad_blocking";
inline constexpr const char* kParunPrefBlockFlash = "orvane.enable_flashblock";
// The key says disable and the constant says block, so true means pop-ups during page load are
// refused.
inline constexpr const char* kParunPrefBlockPopups = "dom.disable_open_during_load";
inline constexpr const char* kParunPrefBlockSilverlight = "flashblock.silverlight.blocked";
inline constexpr const char* kParunPrefCharsetDetector = "intl.charset.detector";
inline constexpr const char* kParunPrefCheckDefaultBrowserAtLaunch = "orvane.check_default_browser";
inline constexpr const char* kParunPrefCloseDownloadManagerWhenDone = "browser.download.manager.closeWhenDone";
// Holds one of the kCookieAccept values. The lifetime policy beneath has its own set with the same
// numbers 0 to 2, so the two are easy to swap unnoticed.
inline constexpr const char* kParunPrefCookieDefaultAcceptPolicy = "network.cookie.cookieBehavior";
inline constexpr const char* kParunPrefCookieLifetimePolicy = "network.cookie.lifetimePolicy";
// A string preference, unlike the cookie policies: it holds one of the kPersonalCertificate texts.
inline constexpr const char* kParunPrefDefaultCertificateBehavior = "security.default_personal_cert";
inline constexpr const char* kParunPrefDisableBonjour = "orvane.disable_bonjour";
inline constexpr const char* kParunPrefDisabledPluginPrefixes = "orvane.disabled_plugin_names";
inline constexpr const char* kParunPrefDownloadCleanupPolicy = "browser.download.manager.retention";
inline constexpr const char* kParunPrefDownloadToDefaultLocation = "browser.download.useDownloadDir";
inline constexpr const char* kParunPrefDownloadsDir = "browser.download.dir";
// Selects the folder by number; kParunPrefDownloadsDir matters when this is kDownloadsFolderCustom
// (2), while 0 and 1 name fixed folders.
inline constexpr const char* kParunPrefDownloadsFolderList = "browser.download.folderList";
inline constexpr const char* kParunPrefEnableFavicons = "browser.chrome.favicons";
inline constexpr const char* kParunPrefEnableJava = "orvane.enable_java";
inline constexpr const char* kParunPrefEnableJavascript = "javascript.enabled";
inline constexpr const char* kParunPrefEnablePlugins = "orvane.enable_plugins";
inline constexpr const char* kParunPrefEnableTabJumpback = "orvane.enable_tabjumpback";
inline constexpr const char* kParunPrefEnableURLFixup = "keyword.enabled";
inline constexpr const char* kParunPrefEnableWebFonts = "gfx_downloadable_fonts.enabled";
inline constexpr const char* kParunPrefEnableWebFontsOnLion = "gfx_downloadable_fonts.enabled.lion";
inline constexpr const char* kParunPrefExternalLoadBehavior = "browser.link.open_external";
inline constexpr const char* kParunPrefFlashblockWhitelist = "flashblock.whitelist";
inline constexpr const char* kParunPrefFocusDownloadManagerOnDownload = "browser.download.manager.focusWhenStarting";
inline constexpr const char* kParunPrefForceAquaSelects = "orvane.use_aqua_selects";
inline constexpr const char* kParunPrefFullContentZoom = "browser.zoom.full";
inline constexpr const char* kParunPrefHistoryLifetimeDays = "browser.history_expire_days";
inline constexpr const char* kParunPrefHomepageURL = "browser.startup.homepage";
inline constexpr const char* kParunPrefIgnoreAutocompleteOff = "wallet.crypto.autocompleteoverride";
inline constexpr const char* kParunPrefImageAnimationBehavior = "image.animation_mode";
inline constexpr const char* kParunPrefInlineLocationBarAutocomplete = "browser.urlbar.autoFill";
inline constexpr const char* kParunPrefLastAddOnWarningVersion = "orvane.last_addon_check_version";
inline constexpr const char* kParunPrefLinkColor = "browser.anchor_color";
inline constexpr const char* kParunPrefLocationBarAutocompleteEnabled = "browser.urlbar.autocomplete.enabled";
inline constexpr const char* kParunPrefLogJSToConsole = "vantile.log_js_to_console";
// Takes kStartPageBlank or kStartPageHome. New tabs and new windows are set apart, the latter by
// browser.startup.page, so changing one leaves the other.
inline constexpr const char* kParunPrefNewTabStartPage = "browser.tabs.startPage";
inline constexpr const char* kParunPrefNewVersionHomepageOverrideVersion = "browser.startup_page_override.version";
inline constexpr const char* kParunPrefNewWindowStartPage = "browser.startup.page";
inline constexpr const char* kParunPrefOpenDownloadManagerOnDownload = "browser.download.manager.showWhenStarting";
inline constexpr const char* kParunPrefOpenTabsForMiddleClick = "browser.tabs.opentabfor.middleclick";
// Concerns tabs opened from ordinary links; pages diverted from new windows into tabs follow
// kParunPrefSingleWindowModeTabsOpenInBackground instead.
inline constexpr const char* kParunPrefOpenTabsInBackground = "browser.tabs.loadInBackground";
inline constexpr const char* kParunPrefPageBackgroundColor = "browser.display.background_color";
inline constexpr const char* kParunPrefPageForegroundColor = "browser.display.foreground_color";
// This key and the next two are worded as disabling, so true takes the ability away from page
// scripts.
inline constexpr const char* kParunPrefPreventDOMStatusChange = "dom.disable_window_status_change";
inline constexpr const char* kParunPrefPreventDOMWindowFocus = "dom.disable_window_flip";
inline constexpr const char* kParunPrefPreventDOMWindowResize = "dom.disable_window_move_resize";
inline constexpr const char* kParunPrefProxyAutoconfigURL = "network.proxy.autoconfig_url";
inline constexpr const char* kParunPrefProxyBypassList = "network.proxy.no_proxies_on";
inline constexpr const char* kParunPrefProxyUsesSystemSettings = "orvane.use_system_proxy_settings";
// Holds the number that fills "%i" in the eight templates below; with 1 the name key becomes
// browser.safebrowsing.provider.1.name. A template has to be expanded before it is looked up, and
// using different numbers for different templates would mix two providers.
inline constexpr const char* kParunPrefSafeBrowsingDataProvider = "browser.safebrowsing.dataProvider";
inline constexpr const char* kParunPrefSafeBrowsingDataProviderGetHashURL = "browser.safebrowsing.provider.%i.gethashURL";
inline constexpr const char* kParunPrefSafeBrowsingDataProviderKeyURL = "browser.safebrowsing.provider.%i.keyURL";
inline constexpr const char* kParunPrefSafeBrowsingDataProviderName = "browser.safebrowsing.provider.%i.name";
inline constexpr const char* kParunPrefSafeBrowsingDataProviderReportMalwareErrorURL = "browser.safebrowsing.provider.%i.reportMalwareErrorURL";
inline constexpr const char* kParunPrefSafeBrowsingDataProviderReportMalwareURL = "browser.safebrowsing.provider.%i.reportMalwareURL";
inline constexpr const char* kParunPrefSafeBrowsingDataProviderReportPhishingErrorURL = "browser.safebrowsing.provider.%i.reportPhishingErrorURL";
inline constexpr const char* kParunPrefSafeBrowsingDataProviderReportPhishingURL = "browser.safebrowsing.provider.%i.reportPhishingURL";
inline constexpr const char* kParunPrefSafeBrowsingDataProviderUpdateURL = "browser.safebrowsing.provider.%i.updateURL";
inline constexpr const char* kParunPrefSafeBrowsingInformationURL = "browser.safebrowsing.warning.infoURL";
inline constexpr const char* kParunPrefSafeBrowsingMalwareCheckingEnabled = "browser.safebrowsing.malware.enabled";
inline constexpr const char* kParunPrefSafeBrowsingPhishingCheckingEnabled = "browser.safebrowsing.enabled";
inline constexpr const char* kParunPrefSafeBrowsingSendToURLAfterReporting = "browser.safebrowsing.sendToURLAfterReporting";
inline constexpr const char* kParunPrefSessionSaveEnabled = "orvane.remember_window_state";
inline constexpr const char* kParunPrefSessionSaveRestoreAfterCrash = "browser.sessionstore.resume_from_crash";
inline constexpr const char* kParunPrefShouldRememberCookieDecision = "cocoa_prompt.remember_cookie_decision";
// Works with kParunPrefSingleWindowModeTargetBehavior: this key takes the kSingleWindowModeApply
// values and decides which new windows are diverted, the other takes the kSingleWindowModeUse
// values and decides where they go.
inline constexpr const char* kParunPrefSingleWindowModeRestriction = "browser.link.open_newwindow.restriction";
inline constexpr const char* kParunPrefSingleWindowModeTabsOpenInBackground = "browser.tabs.loadDivertedInBackground";
inline constexpr const char* kParunPrefSingleWindowModeTargetBehavior = "browser.link.open_newwindow";
inline constexpr const char* kParunPrefTabFocusBehavior = "accessibility.tabfocus";
inline constexpr const char* kParunPrefUnderlineLinks = "browser.underline_anchors";
inline constexpr const char* kParunPrefUpdateURL = "app.update.url";
// A separate key from app.update.url, so an override can be cleared without losing the regular
// address.
inline constexpr const char* kParunPrefUpdateURLOverride = "app.update.url.override";
inline constexpr const char* kParunPrefUseKeychain = "vantile.store_passwords_with_keychain";
inline constexpr const char* kParunPrefUsePageFonts = "browser.display.use_document_fonts";
inline constexpr const char* kParunPrefUserAgentAppVersion = "general.useragent.vendorSub";
inline constexpr const char* kParunPrefUserAgentLocale = "general.useragent.locale";
inline constexpr const char* kParunPrefUserAgentLocaleOverride = "orvane.useragent.locale";
inline constexpr const char* kParunPrefUserAgentMultiLangAddition = "general.useragent.extra.multilang";
inline constexpr const char* kParunPrefViewSourceInTab = "orvane.viewsource_in_tab";
inline constexpr const char* kParunPrefVisitedLinkColor = "browser.visited_color";
inline constexpr const char* kParunPrefWarnBeforeOpeningFeeds = "orvane.warn_before_opening_feed";
inline constexpr const char* kParunPrefWarnWhenClosingWindows = "orvane.warn_when_closing";

// Superseded keys, only named.
inline constexpr const char* kOldParunPrefAutoOpenDownloads = "browser.download.autoDispatch";
inline constexpr const char* kOldParunPrefDownloadCleanupPolicy = "browser.download.downloadRemoveAction";
inline constexpr const char* kOldParunPrefDownloadToDefaultLocation = "browser.download.autoDownload";
inline constexpr const char* kOldParunPrefExternalLoadBehavior = "browser.reuse_window";
inline constexpr const char* kOldParunPrefFocusDownloadManagerOnDownload = "browser.download.progressDnldDialog.bringToFront";
// Keeping the window open is the opposite of kParunPrefCloseDownloadManagerWhenDone, so a value
// carried over has to be negated: true here corresponds to false there.
inline constexpr const char* kOldParunPrefLeaveDownloadManagerOpen = "browser.download.progressDnldDialog.keepAlive";

// Enumerated values.
inline constexpr std::int32_t kBackspaceActionBack = 0;
// The values are 0 and 2 with none named for 1, so they cannot serve as indexes into a two-item
// list.
inline constexpr std::int32_t kBackspaceActionNone = 2;
inline constexpr const char* kCharsetDetectorNone = "";
inline constexpr const char* kCharsetDetectorUniversal = "universal_charset_detector";
// Ordered from permissive to strict: 0 takes every cookie, 1 those from the originating server, 2
// none.
inline constexpr std::int32_t kCookieAcceptAll = 0;
inline constexpr std::int32_t kCookieAcceptFromOriginatingServer = 1;
inline constexpr std::int32_t kCookieAcceptNone = 2;
inline constexpr std::int32_t kRemoveDownloadsOnSuccess = 0;
inline constexpr std::int32_t kRemoveDownloadsOnQuit = 1;
inline constexpr std::int32_t kRemoveDownloadsManually = 2;
inline constexpr std::int32_t kDownloadsFolderDesktop = 0;
inline constexpr std::int32_t kDownloadsFolderDownloads = 1;
inline constexpr std::int32_t kDownloadsFolderCustom = 2;
// Numbering starts at 1, so an unset integer read as 0 matches none of these.
inline constexpr std::int32_t kExternalLoadReusesWindow = 1;
inline constexpr std::int32_t kExternalLoadOpensNewWindow = 2;
inline constexpr std::int32_t kExternalLoadOpensNewTab = 3;
inline constexpr std::int32_t kStartPageBlank = 0;
inline constexpr std::int32_t kStartPageHome = 1;
// The Apply and Use sets overlap: 2 is "only to unfeatured" in this one and "new window" in the
// next, so the key decides the meaning.
inline constexpr std::int32_t kSingleWindowModeApplyAlways = 0;
inline constexpr std::int32_t kSingleWindowModeApplyNever = 1;
inline constexpr std::int32_t kSingleWindowModeApplyOnlyToUnfeatured = 2;
inline constexpr std::int32_t kSingleWindowModeUseDefault = 0;
inline constexpr std::int32_t kSingleWindowModeUseCurrentTab = 1;
inline constexpr std::int32_t kSingleWindowModeUseNewWindow = 2;
inline constexpr std::int32_t kSingleWindowModeUseNewTab = 3;
inline constexpr std::int32_t kCookieLifetimeNormal = 0;
inline constexpr std::int32_t kCookieLifetimeAsk = 1;
inline constexpr std::int32_t kCookieLifetimeSession = 2;
// These are bits to be combined: 3 (1 + 2) reaches text fields and other form controls, and 7 adds
// links. Test them with a bitwise and; comparing for equality fails once two are set.
inline constexpr std::int32_t kTabFocusesTextFields = 1;
inline constexpr std::int32_t kTabFocusesForms = 2;
inline constexpr std::int32_t kTabFocusesLinks = 4;
// Text values have to be compared by content: when both sides are const char*, == compares
// addresses and can fail for equal texts.
inline constexpr const char* kImageAnimationLoop = "normal";
inline constexpr const char* kImageAnimationNone = "none";
inline constexpr const char* kImageAnimationOnce = "once";
// These English texts are the stored values themselves. Translating them for display must not
// change what is written, or the stored choice no longer matches.
inline constexpr const char* kPersonalCertificateAlwaysAsk = "Ask Every Time";
inline constexpr const char* kPersonalCertificateSelectAutomatically = "Select Automatically";
// The old 2 means reusing a window, whereas the current 2 is kExternalLoadOpensNewWindow; a stored
// old 2 therefore corresponds to 1, not 2.
inline constexpr std::int32_t kOldExternalLoadReusesWindow = 2;
// The old removal numbers run in reverse: 0 manually, 1 on quit, 2 on success. The current number
// is 2 minus the old one, so old 0 corresponds to 2 and 1 stays 1.
inline constexpr std::int32_t kOldRemoveDownloadsManually = 0;
inline constexpr std::int32_t kOldRemoveDownloadsOnQuit = 1;
inline constexpr std::int32_t kOldRemoveDownloadsOnSuccess = 2;

} // namespace orvane
