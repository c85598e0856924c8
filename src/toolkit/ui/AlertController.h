#pragma once
// The one controller through which the program asks modal questions built in
// code: alerts, confirmations (plain, with a check box, with up to three buttons
// of its own, destructive), text, password and user-name prompts, a choice from a
// list, and the warning before a secure page posts to an insecure address.
//
// Every panel has the application's icon at the top left, a bold title, the
// message, an optional extra view and up to three buttons along the bottom
// (AlertLayout holds the arithmetic). A panel runs as a sheet on the window it
// concerns (modal to that window only) when the window can take one, else
// application-modal; the caller waits in a nested main loop for the answer.
//
// Results: 1 for button 1 (the default, rightmost), 0 for button 2 (left of it),
// -1 for button 3 (at the left), -2 when the run failed. Keys: Return answers
// button 1 whatever has the focus; Escape answers button 2 in a panel with two or
// three buttons and button 1 in a destructive panel (nothing with one button);
// Space presses the focused button or toggles the focused check box; Tab and
// Shift-Tab walk the panel's keyboard order. Closing the window (the panel has
// no close button, but a window manager may still send it) answers as Escape
// would, or button 1 where Escape answers nothing.

#include "toolkit/AlertLayout.h"
#include "toolkit/ui/KeyEquivView.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class AlertPanel;

class AlertController {
public:
    static AlertController& sharedController();

    // Runs the panel window modally, as a sheet on `relativeToWindow` when that
    // window is visible, has no sheet and no other modal run is going on.
    static long long safeRunModalForWindow(GtkWindow* panel, GtkWindow* relativeToWindow = nullptr);

    void alert(GtkWindow* parent, const std::string& title, const std::string& text);
    void alertCheck(GtkWindow* parent, const std::string& title, const std::string& text, const std::string& checkMsg,
                    bool* checkValue);
    bool confirm(GtkWindow* parent, const std::string& title, const std::string& text);
    bool confirmCheck(GtkWindow* parent, const std::string& title, const std::string& text, const std::string& checkMsg,
                      bool* checkValue);
    using Title = std::optional<std::string>; // none leaves the button out
    int confirmEx(GtkWindow* parent, const std::string& title, const std::string& text, const Title& button1,
                  const Title& button2, const Title& button3);
    // Return and Escape both answer button 1; only a click answers the others.
    int confirmDestructive(GtkWindow* parent, const std::string& title, const std::string& text, const Title& button1,
                           const Title& button2, const Title& button3);
    int confirmCheckEx(GtkWindow* parent, const std::string& title, const std::string& text, const Title& button1,
                       const Title& button2, const Title& button3, const std::string& checkMsg, bool* checkValue);
    // The texts give the fields' first contents and take their last ones, also
    // when the user cancels. With `doCheck` false there is no check box and the
    // check value is neither read nor written.
    bool prompt(GtkWindow* parent, const std::string& title, const std::string& text, std::string& promptText,
                const std::string& checkMsg, bool* checkValue, bool doCheck);
    bool promptUserNameAndPassword(GtkWindow* parent, const std::string& title, const std::string& text,
                                   std::string& userNameText, std::string& passwordText, const std::string& checkMsg,
                                   bool* checkValue, bool doCheck);
    bool promptPassword(GtkWindow* parent, const std::string& title, const std::string& text, std::string& passwordText,
                        const std::string& checkMsg, bool* checkValue, bool doCheck);
    // The pop-up starts on the first item; the chosen index is written back
    // whatever was answered. No list: false, without a panel.
    bool select(GtkWindow* parent, const std::string& title, const std::string& text,
                const std::vector<std::string>* selectList, long long* selectedIndex);
    // "Continue" or "Stop" before a secure page sends a form to an insecure
    // address; Stop has the focus and answers Escape. True for Continue.
    bool postToInsecureFromSecure(GtkWindow* parent);

    // Runs a built panel; a failed run throws std::logic_error.
    long long runModalWindow(AlertPanel& panel, GtkWindow* relativeToWindow);
    // Builds a panel (see AlertLayout for the arithmetic). `extraView` (may be
    // null) is placed under the message; `lastResponder` is its last focusable
    // part, and with both the extra view takes the keyboard first.
    std::unique_ptr<AlertPanel> alertPanelWithTitle(const std::string& title, const std::string& message,
                                                    const Title& defaultButton, const Title& altButton,
                                                    const Title& otherButton, GtkWidget* extraView,
                                                    std::vector<GtkWidget*> extraKeyOrder, bool destructive);

    // Names the next panel (a key of the question, e.g. "QuitConfirmation") for
    // the answer hook and for the window's widget name; scoped.
    class Identifier {
    public:
        explicit Identifier(std::string identifier);
        ~Identifier();
        Identifier(const Identifier&) = delete;
        Identifier& operator=(const Identifier&) = delete;

    private:
        std::string mPrevious;
    };

    // Consulted before a panel shows: an answer (1, 0, -1) skips the panel. For
    // programs driven by tests; null removes it.
    using AnswerHook = std::function<std::optional<int>(const AlertPanel&)>;
    static void setAnswerHook(AnswerHook hook);
    // Called with every panel once it runs (inside its modal loop), so that a
    // test can look at it and answer it; null removes it.
    using TestHook = std::function<void(AlertPanel&)>;
    static void setTestHook(TestHook hook);

private:
    AlertController() = default;
};

// One built panel: its window and widgets, for the controller and for tests.
class AlertPanel {
public:
    ~AlertPanel();
    AlertPanel(const AlertPanel&) = delete;
    AlertPanel& operator=(const AlertPanel&) = delete;

    GtkWindow* window() const { return mWindow; }
    const std::string& identifier() const { return mIdentifier; }
    const std::string& title() const { return mTitle; }
    const std::string& message() const { return mMessage; }
    bool destructive() const { return mDestructive; }
    // Titles of the buttons present, first to third.
    std::vector<std::string> buttonTitles() const;
    GtkWidget* button(int answer) const; // 1, 0 or -1; null when absent
    const AlertLayout::Frames& frames() const { return mFrames; }
    bool messageScrolls() const { return mFrames.messageScrolls; }

    // The extra views, where present.
    std::optional<std::string> checkBoxLabel() const;
    bool checked() const;
    void setChecked(bool checked);
    bool hasLoginFields() const { return mUserField != nullptr; }
    bool hasTextField() const { return mTextField != nullptr; }
    bool passwordFieldHidesText() const;
    std::string userName() const;
    std::string password() const;
    std::string fieldText() const;
    void setUserNameText(const std::string& text);
    void setPasswordText(const std::string& text);
    void setFieldText(const std::string& text);
    // The pop-up's chosen index, or -1 without one.
    long long selectedIndex() const;
    void setSelectedIndex(long long index);

    // Presses a button by its answer (1, 0, -1), as a click would.
    void pressButton(int answer);
    // The widget the keyboard walks to first, and the ring Tab walks.
    GtkWidget* initialFirstResponder() const { return mInitial; }
    const std::vector<GtkWidget*>& keyOrder() const { return mKeyOrder; }
    void setInitialFirstResponder(GtkWidget* widget);

    // The answer a window closed without a button gets.
    int answerWhenClosed() const;

private:
    friend class AlertController;
    AlertPanel() = default;
    bool handleKey(guint keyval, GdkModifierType state);
    void moveFocus(bool backward);

    GtkWindow* mWindow = nullptr;
    std::string mIdentifier, mTitle, mMessage;
    bool mDestructive = false;
    GtkWidget* mButtons[3] = {nullptr, nullptr, nullptr}; // answers 1, 0, -1
    std::vector<std::unique_ptr<KeyEquivView>> mKeyViews;
    GtkWidget* mInitial = nullptr;
    std::vector<GtkWidget*> mKeyOrder;
    AlertLayout::Frames mFrames;
    GtkWidget* mCheck = nullptr;
    GtkWidget* mTextField = nullptr;
    GtkWidget* mUserField = nullptr;
    GtkWidget* mPasswordField = nullptr;
    GtkWidget* mPopUp = nullptr;
};

} // namespace orvane
