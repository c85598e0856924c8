#pragma once
// The decisions of the completing address field: which row a step selects, what
// inline completion adds to the typed letters, how pasted text is cleaned, the
// popup's frames and the icon strip at the field's right end.

#include <optional>
#include <string>

namespace orvane {

class AutoCompleteFieldRules {
public:
    // The row selected after moving by `step` from `selected` (-1: none) among
    // `rowCount` rows; -1 means back to the typed text.
    static long rowForStep(long selected, long step, long rowCount);

    // What inline completion puts after the typed letters for a row's address: the
    // rest of the address after the first occurrence of the typed text (ignoring
    // case) behind the address's scheme, or from its start when the typed text
    // begins with the same scheme. Nothing when the typed text is not in it.
    static std::optional<std::string> completionAfterTypedText(const std::string& typed, const std::string& url);

    // The address Alt+Return downloads for the typed text: given a scheme when it
    // has no "://"; nothing when it does not make a URL.
    static std::optional<std::string> downloadAddressForTypedText(const std::string& text);

    // Pasted or dropped text: an address ("://" in it, not "javascript:" or
    // "data:") loses every blank, control and illegal character; other text is
    // trimmed and every run of control characters becomes one blank.
    static std::string cleanPastedText(const std::string& text);

    // The popup below a field of `fieldWidth`: rows of `rowHeight` with 2 points
    // between them, 5 points above and below, a 1-point margin all round.
    struct PopupFrames {
        double containerWidth = 0, containerHeight = 0;
        double tableY = 0, tableHeight = 0;
    };
    static PopupFrames popupFrames(double fieldWidth, double rowHeight, long rows);
    static constexpr double kRowSpacing = 2;
    static constexpr double kPopupDistance = 8;

    // The icon strip at the right end of a field of width W: two 20-point slots
    // from x = 2, the feed icon first; 14 x 14 icons centred in their slots.
    struct IconStrip {
        double x = 0, width = 0;          // frame in the field (y 2, height 19)
        double feedX = -1, secureX = -1;  // icon origins in the strip; -1 hidden
        double feedY = 3, secureY = 2;
    };
    static IconStrip iconStrip(double fieldWidth, bool feed, bool secure, double feedImageWidth = 14,
                               double secureImageWidth = 14);
    // The text area: 19 points for the site icon at the left, the strip's width at the right.
    static double textAreaWidth(double fieldWidth, const IconStrip& strip) { return fieldWidth - 19 - strip.width; }
};

} // namespace orvane
