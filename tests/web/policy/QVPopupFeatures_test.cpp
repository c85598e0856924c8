/*
 * Checks the rules for windows opened by scripts, from the feature string to the final place on
 * screen. Parsing turns the string into a dictionary, which the chrome mask, size and placement
 * functions then read, and a key that is absent means the page did not ask. Separate checks decide
 * whether a window may open at all. The functions are static and take all their input as
 * arguments, so most cases are plain tables.
 */
#include "web/policy/QVPopupFeatures.h"

#include <gtest/gtest.h>

using namespace orvane;

// Names ignore case and surrounding space, and aliases fold together: left and screenX become x,
// innerWidth becomes width. A number must be valid to its end and finite, so "50%", "12px" and
// "inf" are dropped. A switch is false only for 0, false or no, which makes "off" and an empty
// value true. A repeated name takes its last value, and menubar is not kept.
TEST(QVPopupFeatures, ParsesFeatureStrings)
{
    struct Case {
        const char* text;
        Dictionary expected;
    } cases[] = {
        {"width=400,height=300", {{"width", 400.0}, {"height", 300.0}}},
        {"WIDTH = 400 , Height=\t300", {{"width", 400.0}, {"height", 300.0}}},
        {"left=10,top=20", {{"x", 10.0}, {"y", 20.0}}},
        {"screenX=5,screenY=6,innerWidth=7,innerHeight=8", {{"x", 5.0}, {"y", 6.0}, {"width", 7.0}, {"height", 8.0}}},
        {"toolbar", {{"toolbar", true}}},
        {"toolbar=0,location=false,status=no,resizable=off", {{"toolbar", false}, {"location", false}, {"status", false}, {"resizable", true}}},
        {"status=off,resizable=,location=1", {{"status", true}, {"resizable", true}, {"location", true}}},
        {"width=50%,height=1e3", {{"height", 1000.0}}},
        {"width=12px,height=abc,x=inf,y=nan", {}},
        {"width=1=2,menubar=no,,", {{"width", 1.0}}},
        {"width=100,width=200", {{"width", 200.0}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(QVPopupFeatures::fromString(c.text)), Value(c.expected)) << c.text;
}

// Every feature starts out granted, and only an explicit refusal clears bits. "toolbar=no" takes
// 352 from 4094, leaving 3742; adding "location=yes" keeps 64 of those, giving 3806. Refusing
// status and resizable together takes 136.
TEST(QVPopupFeatures, ChromeMaskLosesBitsByFeature)
{
    struct Case {
        const char* text;
        ChromeMask mask;
    } cases[] = {
        {"", 4094},
        {"toolbar=no", 3742},
        {"toolbar=no,location=yes", 3806},
        {"location=no", 4094 & ~kChromeMaskLocationBar},
        {"status=no,resizable=no", 3958},
        {"toolbar=yes,location=yes,status=yes,resizable=yes", 4094},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVPopupFeatures::chromeMask(QVPopupFeatures::fromString(c.text)), c.mask) << c.text;
}

TEST(QVPopupFeatures, WindowFeaturesKeepOnlyWhatWasGiven)
{
    // Fields left unset must not appear in the dictionary, because a missing key and a false one
    // mean different things to the chrome mask.
    QVPopupFeatures::WindowFeatureValues v;
    v.width = 300;
    v.toolbarsVisible = false;
    v.allowsResizing = true;
    Dictionary d = QVPopupFeatures::fromWindowFeatures(v);
    EXPECT_EQ(Value(d), Value(Dictionary{{"width", 300.0}, {"toolbar", false}, {"resizable", true}}));
    EXPECT_TRUE(QVPopupFeatures::hasGeometry(d));
    EXPECT_FALSE(QVPopupFeatures::hasGeometry(QVPopupFeatures::fromString("toolbar=no")));
    // Presence counts, not the value: a top of 0 is still a requested position.
    EXPECT_TRUE(QVPopupFeatures::hasGeometry(QVPopupFeatures::fromString("top=0")));
}

TEST(QVPopupFeatures, AllowsOnlyWebAddressesAsPopups)
{
    // The scheme is compared without regard to case.
    for (const char* url : {"about:blank", "ABOUT:BLANK", "http://a.example/", "HTTPS://a.example/x", "blob:https://a.example/1"})
        EXPECT_TRUE(QVPopupFeatures::isAllowedPopupURL(url)) << url;
    // Of the about: addresses only about:blank is allowed, and a scheme that merely contains
    // "about" does not match.
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "about:config", "", "x-orvane-about:certexception"})
        EXPECT_FALSE(QVPopupFeatures::isAllowedPopupURL(url)) << url;
}

// A window opens if blocking is explicitly off, or if the request comes from the page's own origin
// and either the site or the load allows popups. An unread preference counts as blocking on, so a
// failed read never opens more windows.
TEST(QVPopupFeatures, AScriptsWindowOpensOnlyByThePreferenceOrTheSitesPermission)
{
    struct Case {
        std::optional<bool> blocking;
        bool fromPageOrigin, siteAllows, loadAllows, opens;
    };
    const Case cases[] = {
        {false, false, false, false, true},        // blocking off: every window
        {true, false, false, false, false},        // blocked, whatever the user clicked
        {std::nullopt, false, false, false, false}, // an unreadable preference blocks
        {true, true, true, false, true},           // the site may open popups
        {true, true, false, true, true},           // the load was started with popups allowed
        {std::nullopt, true, true, false, true},
        {true, false, true, true, false},          // a frame of another origin never
        {true, true, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVPopupFeatures::scriptWindowAllowed(c.blocking, c.fromPageOrigin, c.siteAllows, c.loadAllows), c.opens)
            << (c.blocking ? (*c.blocking ? "on" : "off") : "unread") << c.fromPageOrigin << c.siteAllows << c.loadAllows;
}

TEST(QVPopupFeatures, ClampsTheRequestedContentSize)
{
    // The visible area is the upper limit: a height of 5000 becomes 700. The lower limits are 120
    // by 80, so a width of 50 becomes 120 and a height of 10 becomes 80. A dimension not given
    // keeps its current value, and with neither given there is no result.
    QVPopupFeatures::Rect visible{0, 30, 1000, 700};
    QVPopupFeatures::Size current{640, 480};
    EXPECT_FALSE(QVPopupFeatures::contentSize({}, current, visible));
    EXPECT_EQ(*QVPopupFeatures::contentSize(QVPopupFeatures::fromString("width=50"), current, visible),
              (QVPopupFeatures::Size{120, 480}));
    EXPECT_EQ(*QVPopupFeatures::contentSize(QVPopupFeatures::fromString("height=5000"), current, visible),
              (QVPopupFeatures::Size{640, 700}));
    EXPECT_EQ(*QVPopupFeatures::contentSize(QVPopupFeatures::fromString("width=300,height=10"), current, visible),
              (QVPopupFeatures::Size{300, 80}));
}

// The screen is chosen by its full frame, but the window is fitted into its visible frame, so a
// top of 0 still belongs to the first screen and then moves to 30.
TEST(QVPopupFeatures, PlacesWindowsOnTheScreenThatHoldsThem)
{
    using R = QVPopupFeatures::Rect;
    // Two screens side by side; the first has a 30-point bar at its top.
    std::vector<QVPopupFeatures::Screen> screens = {
        {R{0, 0, 1000, 800}, R{0, 30, 1000, 770}},
        {R{1000, 0, 800, 600}, R{1000, 0, 800, 600}},
    };
    // At 400 by 300, the furthest this window can go on the second screen is x 1800 - 400 = 1400
    // and y 600 - 300 = 300, which is where the request for 1700, 500 ends up.
    R window{100, 100, 400, 300};
    R fallback = screens[0].visibleFrame;

    // y 0 puts the top at the first screen's top, then below its bar.
    EXPECT_EQ(QVPopupFeatures::placement(QVPopupFeatures::fromString("left=50,top=0"), window, screens, fallback),
              (R{50, 30, 400, 300}));
    // A position on the second screen stays there, moved inside its edges.
    EXPECT_EQ(QVPopupFeatures::placement(QVPopupFeatures::fromString("left=1700,top=500"), window, screens, fallback),
              (R{1400, 300, 400, 300}));
    // Off every screen: clamped into the fallback area.
    EXPECT_EQ(QVPopupFeatures::placement(QVPopupFeatures::fromString("left=-5000,top=-5000"), window, screens, fallback),
              (R{0, 30, 400, 300}));
    // No position keeps the current one; a window larger than the area shrinks.
    EXPECT_EQ(QVPopupFeatures::placement({}, R{10, 40, 3000, 3000}, screens, fallback), (R{0, 30, 1000, 770}));
}
