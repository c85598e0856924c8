#pragma once
// The arithmetic of the modal alert panel, without a display: button widths,
// the content width, the panel's size and the frames of its icon, title,
// message, extra view and buttons; which button answers Return and Escape; the
// keyboard order; and whether a panel runs as a sheet on its window.
//
// Lengths are in points. Frames here are measured from the panel's top-left
// corner (y grows downward), as the toolkit places widgets.

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The fonts of an alert panel.
enum class AlertFont { Bold, Regular, Small };

// Measures text as the panel draws it. `wrapWidth` 0 or less: one line.
class AlertTextMeasurer {
public:
    struct Size {
        double width = 0;
        double height = 0;
    };
    virtual ~AlertTextMeasurer() = default;
    virtual Size measure(const std::string& text, AlertFont font, double wrapWidth) const = 0;
};

struct AlertRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const AlertRect&) const = default;
};

namespace AlertLayout {

constexpr double kMinimumContentWidth = 380;
constexpr double kMinimumPanelWidth = 500;
constexpr double kMaximumPanelHeight = 400;
constexpr double kMinimumPanelHeight = 130;
constexpr double kTextColumnX = 100;
constexpr double kButtonHeight = 32;
constexpr double kIconSize = 64;

// Width of a button whose title fits in `fittedWidth`: 82 below 70, else the
// fitted width plus 12, at most 300.
double buttonWidth(double fittedWidth);
// The fitted width of a button title (its text plus the button's padding).
double fittedButtonWidth(const AlertTextMeasurer& measurer, const std::string& title);
// Width of the text column for these button widths (0 for a missing button).
double contentWidth(double width1, double width2, double width3);
double contentWidthForTitles(const AlertTextMeasurer& measurer, const std::optional<std::string>& button1,
                             const std::optional<std::string>& button2, const std::optional<std::string>& button3);

// Height of the title view (bold, at most 100), a label (small font, plus 5) and
// the message (plus 5), all measured at width `width` and rounded up.
double titleHeight(const AlertTextMeasurer& measurer, const std::string& text, double width);
double labelHeight(const AlertTextMeasurer& measurer, const std::string& text, double width);
double messageHeight(const AlertTextMeasurer& measurer, const std::string& text, double width, bool smallFont);
// Height of a check-box row of width `width`: the larger of 18 and the label's height at width - 20.
double checkboxRowHeight(const AlertTextMeasurer& measurer, const std::string& label, double width);
// Width of the labels before the user-name and password fields.
int loginLabelWidth(const AlertTextMeasurer& measurer, const std::string& userNameLabel, const std::string& passwordLabel);

struct Input {
    std::string title;
    std::string message;
    std::optional<std::string> button1, button2, button3;
    double extraHeight = 0; // 0: no extra view
    double buttonHeight = kButtonHeight; // a taller button (the toolkit's own padding) moves the strip up
};

struct Frames {
    double panelWidth = 0, panelHeight = 0;
    double contentWidth = 0;
    AlertRect icon;
    std::optional<AlertRect> title; // none for an empty title
    AlertRect message;
    bool messageScrolls = false;  // taller than the room left: a scroll view of exactly the room
    bool messageSmallFont = false; // the small font under a title, the regular one without
    std::optional<AlertRect> extra;
    std::optional<AlertRect> button1, button2, button3;
};

// The whole panel.
Frames layout(const AlertTextMeasurer& measurer, const Input& input);

} // namespace AlertLayout

// The buttons of a panel and what the keyboard does with them.
namespace AlertKeys {

// What a key press answers: a button's result (1, 0, -1), or nothing.
enum class Key { Return, Escape };
struct Panel {
    bool hasButton2 = false;
    bool hasButton3 = false;
    bool destructive = false;
};
// The button (result code) a key answers, per the key table: Return always
// button 1; Escape button 2 in a non-destructive panel with two or three
// buttons, button 1 in a destructive one, nothing with one button.
std::optional<int> answerFor(const Panel& panel, Key key);

// A key press with its modifiers, as the key-equivalent view compares them.
struct KeyEquivalent {
    std::string characters;     // the key's characters, ignoring modifiers ("\r", "\033")
    unsigned long long modifierMask = 0; // device-independent modifiers that must be down exactly
};
// Modifier bits (device independent).
constexpr unsigned long long kCapsLockMask = 1ull << 16;
constexpr unsigned long long kShiftMask = 1ull << 17;
constexpr unsigned long long kControlMask = 1ull << 18;
constexpr unsigned long long kAlternateMask = 1ull << 19;
constexpr unsigned long long kCommandMask = 1ull << 20;
constexpr unsigned long long kDeviceIndependentMask = 0xffff0000ull;
// True when the event (its characters ignoring modifiers, its modifier flags)
// matches: the device-independent flags equal the mask exactly.
bool matches(const KeyEquivalent& equivalent, const std::string& characters, unsigned long long modifierFlags);

// The parts of a panel that take keyboard focus.
enum class Part { Button1, Button2, Button3, Extra };
struct Order {
    Part initial = Part::Button1;
    // The ring Tab walks (Shift-Tab walks it backward), starting at `initial`.
    std::vector<Part> ring;
};
// The initial focus and the Tab ring: the extra view first when it takes the
// keyboard; else button 1 when destructive or alone, else button 2 (so Space
// answers the alternate button while Return answers button 1).
Order keyboardOrder(const Panel& panel, bool extraTakesFocus);

} // namespace AlertKeys

// Whether a panel runs as a sheet on its window or application-modal.
namespace AlertRunMode {
struct Parent {
    bool exists = false;
    bool visible = false;
    bool hasSheet = false;
};
// A sheet needs a visible window without a sheet, and no other modal run.
bool runsAsSheet(const Parent& parent, bool modalRunning);
} // namespace AlertRunMode

} // namespace orvane
