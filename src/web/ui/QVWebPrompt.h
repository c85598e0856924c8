#pragma once
// The small modal questions of the web layer: the certificate-exception alert,
// the user-name and password prompt of HTTP authentication, the question before
// an address goes to another application and the location question. One window
// per question, run modally over the page's window (or application-modal).
//
// Buttons answer 1 (the first, default: Return), 0 (the second: Escape) and -1
// (the third); closing the window answers as Escape would, or as the first button
// when there is no second.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class QVWebPrompt {
public:
    QVWebPrompt(std::string title, std::string message);
    ~QVWebPrompt();
    QVWebPrompt(const QVWebPrompt&) = delete;
    QVWebPrompt& operator=(const QVWebPrompt&) = delete;

    // Button titles, first to third; an empty optional leaves the button out.
    void setButtons(std::string first, std::optional<std::string> second = std::nullopt,
                    std::optional<std::string> third = std::nullopt);
    void setCheckBox(std::string label, bool checked);
    // Escape (and closing the window) answer the first button, not the second.
    void setDestructive(bool destructive) { mDestructive = destructive; }
    // A user-name field (filled with `userName`) and a password field (empty).
    void addLoginFields(const std::string& userName);
    // One editable text field, filled with `text`.
    void addTextField(const std::string& text);

    // Runs the window modally over `parent` (null: application-modal) and answers 1, 0 or -1.
    int run(GtkWindow* parent);

    // What was entered (valid after the run, whatever was answered).
    std::string userName() const;
    std::string password() const;
    bool checked() const;
    std::string fieldText() const;

    // For tests and the test hook: what the window shows, and acting on it.
    const std::string& title() const { return mTitle; }
    const std::string& message() const { return mMessage; }
    std::vector<std::string> buttonTitles() const;
    std::optional<std::string> checkBoxLabel() const;
    bool hasLoginFields() const { return mUserField != nullptr; }
    bool passwordFieldHidesText() const;
    bool hasTextField() const { return mTextField != nullptr; }
    GtkWindow* window() const { return mWindow; }
    void setUserNameText(const std::string& text);
    void setPasswordText(const std::string& text);
    void setChecked(bool checked);
    void setFieldText(const std::string& text);
    // Presses a button by its answer (1, 0, -1), as a click would.
    void pressButton(int answer);

    // Called with every prompt once it runs (inside its modal loop), so a test can
    // answer it; null removes the hook.
    using TestHook = std::function<void(QVWebPrompt&)>;
    static void setTestHook(TestHook hook);

    // The questions built from it.
    static void alert(GtkWindow* parent, const std::string& title, const std::string& text);
    // Answers 1, 0 or -1; `checked` gives the box's first state and takes its last.
    static int confirmCheckEx(GtkWindow* parent, const std::string& title, const std::string& text, const std::string& button1,
                              const std::optional<std::string>& button2, const std::optional<std::string>& button3,
                              const std::string& checkMessage, bool& checked);
    static int confirmEx(GtkWindow* parent, const std::string& title, const std::string& text, const std::string& button1,
                         const std::optional<std::string>& button2, const std::optional<std::string>& button3);
    // True for OK; both texts are written back.
    static bool promptUserNameAndPassword(GtkWindow* parent, const std::string& title, const std::string& text,
                                          std::string& userName, std::string& password);
    // OK and Cancel over a text field; true for OK. `text` gives the field's first
    // contents and takes its last, whatever was answered.
    static bool prompt(GtkWindow* parent, const std::string& title, const std::string& message, std::string& text);

private:
    void build();
    GtkWidget* makeButton(const std::string& title, int answer);

    std::string mTitle, mMessage;
    std::vector<std::pair<std::string, int>> mButtons;
    std::optional<std::string> mCheckLabel;
    bool mCheckInitial = false;
    bool mWantsLogin = false;
    bool mDestructive = false;
    std::string mInitialUser;
    std::optional<std::string> mFieldInitial;
    GtkWindow* mWindow = nullptr;
    GtkWidget* mCheck = nullptr;
    GtkWidget* mUserField = nullptr;
    GtkWidget* mPasswordField = nullptr;
    GtkWidget* mTextField = nullptr;
    std::vector<GtkWidget*> mButtonWidgets;
};

} // namespace orvane
