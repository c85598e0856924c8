/*
 * Turns an alert's texts and buttons into frames, and decides its key answers, its focus order and
 * whether it runs as a sheet. In layout the button titles give the content width, that width gives
 * the text heights, and those give the panel height from which the buttons are placed. Positions
 * grow downwards from the top left. Nothing is kept between calls.
 */
#include "toolkit/AlertLayout.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace AlertLayout {

namespace {
// Room a push button leaves around its title.
constexpr double kButtonTitlePadding = 28;
} // namespace

// Answers stay between 82 and 300: a fitted width of 60 gives 82, 70 gives 70 + 12 = 82, so there
// is no jump at the limit, and 290 is cut to 300.
double buttonWidth(double fittedWidth)
{
    if (fittedWidth < 70)
        return 82;
    return std::min(fittedWidth + 12, 300.0);
}

double fittedButtonWidth(const AlertTextMeasurer& measurer, const std::string& title)
{
    return std::ceil(measurer.measure(title, AlertFont::Regular, 0).width) + kButtonTitlePadding;
}

double contentWidth(double width1, double width2, double width3)
{
    // A missing button counts as 0 wide, but the 25 is added regardless: two buttons of 82 need 82
    // + 82 + 0 + 25 = 189, unless the minimum is larger.
    return std::max(kMinimumContentWidth, width1 + width2 + width3 + 25);
}

double contentWidthForTitles(const AlertTextMeasurer& measurer, const std::optional<std::string>& button1,
                             const std::optional<std::string>& button2, const std::optional<std::string>& button3)
{
    auto width = [&](const std::optional<std::string>& title) {
        return title ? buttonWidth(fittedButtonWidth(measurer, *title)) : 0.0;
    };
    return contentWidth(width(button1), width(button2), width(button3));
}

double titleHeight(const AlertTextMeasurer& measurer, const std::string& text, double width)
{
    return std::min(100.0, std::ceil(measurer.measure(text, AlertFont::Bold, width).height));
}

double labelHeight(const AlertTextMeasurer& measurer, const std::string& text, double width)
{
    return std::ceil(measurer.measure(text, AlertFont::Small, width).height) + 5;
}

double messageHeight(const AlertTextMeasurer& measurer, const std::string& text, double width, bool smallFont)
{
    return std::ceil(measurer.measure(text, smallFont ? AlertFont::Small : AlertFont::Regular, width).height) + 5;
}

double checkboxRowHeight(const AlertTextMeasurer& measurer, const std::string& label, double width)
{
    // 20 of the width is set aside before the label wraps. A label text 12 high gives 12 + 5 = 17
    // and is raised to 18.
    return std::max(18.0, labelHeight(measurer, label, width - 20));
}

int loginLabelWidth(const AlertTextMeasurer& measurer, const std::string& userNameLabel, const std::string& passwordLabel)
{
    const double widest = std::max(measurer.measure(userNameLabel, AlertFont::Small, 0).width,
                                   measurer.measure(passwordLabel, AlertFont::Small, 0).width);
    return int(std::ceil(widest) + 6);
}

Frames layout(const AlertTextMeasurer& measurer, const Input& input)
{
    Frames f;
    auto width = [&](const std::optional<std::string>& title) {
        return title ? buttonWidth(fittedButtonWidth(measurer, *title)) : 0.0;
    };
    const double w1 = width(input.button1), w2 = width(input.button2), w3 = width(input.button3);
    const double c = contentWidth(w1, w2, w3);
    f.contentWidth = c;

    const bool hasTitle = !input.title.empty();
    const double titleH = hasTitle ? titleHeight(measurer, input.title, c) : 0;
    f.panelWidth = std::max(kMinimumPanelWidth, 120 + c);
    // All of the height except the message. Without a title or extra view, and with buttons 32
    // high, it is 20 + 0 + 9 + 16 + 32 + 12 = 89.
    double above = 20 + titleH + 9 + 16 + input.buttonHeight + 12;
    if (input.extraHeight > 0)
        above += 9 + input.extraHeight;

    f.messageSmallFont = hasTitle;
    const double room = kMaximumPanelHeight - above;
    double messageH = messageHeight(measurer, input.message, c, f.messageSmallFont);
    // Only the message gives way at the maximum height: it scrolls in what is left, while the
    // other parts keep their heights.
    if (messageH > room) {
        f.messageScrolls = true;
        messageH = room;
    }
    f.panelHeight = std::max(kMinimumPanelHeight, above + messageH);

    f.icon = {20, 20, kIconSize, kIconSize};
    if (hasTitle)
        f.title = AlertRect{kTextColumnX, 20, c, titleH};
    f.message = {kTextColumnX, 20 + titleH + 9, c, messageH};
    if (input.extraHeight > 0)
        f.extra = AlertRect{kTextColumnX, f.message.y + messageH + 9, c, input.extraHeight};

    // Buttons are placed from the bottom edge, so height added by the minimum falls between them
    // and the content above.
    const double buttonY = f.panelHeight - 12 - input.buttonHeight;
    double right = f.panelWidth - 14;
    if (input.button1) {
        // With the right edge at 506, w1 at 82 and w2 at 100, button 1 starts at 424 and button 2
        // at 324. Without button 1 the edge stays, and button 2 takes that place.
        f.button1 = AlertRect{right - w1, buttonY, w1, input.buttonHeight};
        right -= w1;
    }
    if (input.button2)
        f.button2 = AlertRect{right - w2, buttonY, w2, input.buttonHeight};
    if (input.button3)
        f.button3 = AlertRect{kTextColumnX, buttonY, w3, input.buttonHeight};
    return f;
}

} // namespace AlertLayout

namespace AlertKeys {

std::optional<int> answerFor(const Panel& panel, Key key)
{
    if (key == Key::Return)
        return 1;
    if (panel.destructive)
        return 1;
    if (panel.hasButton2)
        return 0;
    return std::nullopt;
}

bool matches(const KeyEquivalent& equivalent, const std::string& characters, unsigned long long modifierFlags)
{
    // Bits outside the mask are dropped, then the rest must match exactly, so an extra modifier
    // within the mask prevents a match.
    return (modifierFlags & kDeviceIndependentMask) == equivalent.modifierMask && characters == equivalent.characters;
}

Order keyboardOrder(const Panel& panel, bool extraTakesFocus)
{
    Order order;
    // Button 1 leads to button 3, else button 2; button 3 to button 2, else 1; button 2 to 1.
    std::vector<Part> buttons{Part::Button1};
    if (panel.hasButton3)
        buttons.push_back(Part::Button3);
    if (panel.hasButton2)
        buttons.push_back(Part::Button2);
    if (extraTakesFocus) {
        order.initial = Part::Extra;
        order.ring.push_back(Part::Extra);
        // The extra view's last field leads to button 3 (else 2, else 1), and button 1 back to it.
        if (panel.hasButton3)
            order.ring.push_back(Part::Button3);
        if (panel.hasButton2)
            order.ring.push_back(Part::Button2);
        order.ring.push_back(Part::Button1);
        return order;
    }
    // Button 2 is chosen only when it exists, so the search below finds it. With three buttons and
    // nothing destructive, the list 1, 3, 2 becomes the ring 2, 1, 3.
    order.initial = panel.destructive || !panel.hasButton2 ? Part::Button1 : Part::Button2;
    // Rotate the button ring so that it starts at the initial part.
    auto at = std::find(buttons.begin(), buttons.end(), order.initial);
    order.ring.assign(at, buttons.end());
    order.ring.insert(order.ring.end(), buttons.begin(), at);
    return order;
}

} // namespace AlertKeys

namespace AlertRunMode {

bool runsAsSheet(const Parent& parent, bool modalRunning)
{
    return parent.exists && parent.visible && !parent.hasSheet && !modalRunning;
}

} // namespace AlertRunMode

} // namespace orvane
