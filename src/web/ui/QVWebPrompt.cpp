/*
 * Builds a small GTK dialog from settings collected beforehand, runs it in a nested modal loop and
 * turns the way it ended into 1, 0 or -1. The first run() calls build(), which reads the stored
 * settings once to create the widgets, so buttons, fields or a destructive flag set after that do
 * not reach the window. Buttons, Escape and the password field end the loop through ModalRunner
 * with their answer as the code. The window is then hidden, not destroyed, until the destructor,
 * so the accessors can still read what was entered.
 */
#include "web/ui/QVWebPrompt.h"

#include "platform/Localization.h"
#include "platform/ui/ModalRunner.h"

#include <memory>

namespace orvane {

namespace {

// One hook shared by the whole process, kept in a function-local static so that it is constructed
// on first use. An empty function means no hook.
QVWebPrompt::TestHook& testHook()
{
    static QVWebPrompt::TestHook hook;
    return hook;
}

constexpr int kMinimumContentWidth = 380;
constexpr int kMessageMaximumHeight = 400;
constexpr int kButtonMinimumWidth = 82;

} // namespace

QVWebPrompt::QVWebPrompt(std::string title, std::string message) : mTitle(std::move(title)), mMessage(std::move(message))
{
    // Without a setButtons() call the prompt has one button, which answers 1. build() relies on an
    // entry with that answer, since it appends the first button without a test.
    mButtons = {{localizedString("OKButtonText"), 1}};
}

QVWebPrompt::~QVWebPrompt()
{
    // Null when the prompt was never run, as only build() creates the window.
    if (mWindow)
        gtk_window_destroy(mWindow);
}

// Replaces the whole list, including the OK button from the constructor. The answer belongs to the
// argument, not to the index in the list: a first and a third title without a second give the
// answers 1 and -1.
void QVWebPrompt::setButtons(std::string first, std::optional<std::string> second, std::optional<std::string> third)
{
    mButtons = {{std::move(first), 1}};
    if (second)
        mButtons.emplace_back(std::move(*second), 0);
    if (third)
        mButtons.emplace_back(std::move(*third), -1);
}

void QVWebPrompt::setCheckBox(std::string label, bool checked)
{
    mCheckLabel = std::move(label);
    mCheckInitial = checked;
}

void QVWebPrompt::addLoginFields(const std::string& userName)
{
    mWantsLogin = true;
    mInitialUser = userName;
}

void QVWebPrompt::addTextField(const std::string& text)
{
    // The optional is also the request for the field: an empty text still yields an empty entry,
    // while build() adds none if this was not called.
    mFieldInitial = text;
}

// The answer travels on the button itself as object data, so one handler without captures serves
// them all and pressButton() can find a button by its answer.
GtkWidget* QVWebPrompt::makeButton(const std::string& title, int answer)
{
    GtkWidget* button = gtk_button_new_with_label(title.c_str());
    gtk_widget_set_size_request(button, kButtonMinimumWidth, -1);
    // A long title is cut with an ellipsis so that it cannot stretch the row. The label has to be
    // looked up because the button creates it itself.
    if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(button)); label && GTK_IS_LABEL(label)) {
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 40); // about 300 points
    }
    // Shifted by 10 because an answer of 0 would be stored as a null pointer, which
    // g_object_get_data also returns for a missing key. The answers -1, 0 and 1 are stored as 9,
    // 10 and 11, and both readers subtract 10 again.
    g_object_set_data(G_OBJECT(button), "orvane-answer", GINT_TO_POINTER(answer + 10));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer) {
        ModalRunner::stopModalWithCode(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "orvane-answer")) - 10);
    }), nullptr);
    return button;
}

// Called by run() while mWindow is null. The widget pointers stored here belong to the window's
// tree and are usable only while it exists; a field that was not asked for stays null, which the
// accessors test.
void QVWebPrompt::build()
{
    mWindow = GTK_WINDOW(gtk_window_new());
    g_object_ref_sink(mWindow);
    gtk_window_set_resizable(mWindow, FALSE);
    gtk_window_set_title(mWindow, mTitle.c_str());

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 9);
    gtk_widget_set_margin_top(column, 20);
    gtk_widget_set_margin_bottom(column, 12);
    gtk_widget_set_margin_start(column, 20);
    gtk_widget_set_margin_end(column, 14);
    gtk_widget_set_size_request(column, kMinimumContentWidth, -1);

    if (!mTitle.empty()) {
        GtkWidget* title = gtk_label_new(mTitle.c_str());
        gtk_widget_add_css_class(title, "heading");
        PangoAttrList* bold = pango_attr_list_new();
        pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        gtk_label_set_attributes(GTK_LABEL(title), bold);
        // The label holds its own reference to the list, so this one can go; the inserted
        // attribute already belongs to the list.
        pango_attr_list_unref(bold);
        gtk_label_set_wrap(GTK_LABEL(title), TRUE);
        gtk_label_set_xalign(GTK_LABEL(title), 0);
        gtk_label_set_max_width_chars(GTK_LABEL(title), 60);
        gtk_box_append(GTK_BOX(column), title);
    }
    if (!mMessage.empty()) {
        GtkWidget* message = gtk_label_new(mMessage.c_str());
        gtk_label_set_wrap(GTK_LABEL(message), TRUE);
        gtk_label_set_xalign(GTK_LABEL(message), 0);
        gtk_label_set_selectable(GTK_LABEL(message), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
        // A long message scrolls instead of growing the window past the screen.
        GtkWidget* scroller = gtk_scrolled_window_new();
        // Without horizontal scrolling the label wraps to the width it is given. With the natural
        // height passed on, a message 120 pixels tall gets 120, and one of 900 gets 400 and a
        // scroll bar.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), kMessageMaximumHeight);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), message);
        gtk_box_append(GTK_BOX(column), scroller);
    }
    if (mWantsLogin) {
        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 4);
        GtkWidget* userLabel = gtk_label_new(localizedString("Username Label").c_str());
        GtkWidget* passwordLabel = gtk_label_new(localizedString("Password Label").c_str());
        gtk_label_set_xalign(GTK_LABEL(userLabel), 1);
        gtk_label_set_xalign(GTK_LABEL(passwordLabel), 1);
        mUserField = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(mUserField), mInitialUser.c_str());
        gtk_widget_set_hexpand(mUserField, TRUE);
        mPasswordField = gtk_password_entry_new();
        gtk_widget_set_hexpand(mPasswordField, TRUE);
        // Return in a field answers the first button.
        gtk_entry_set_activates_default(GTK_ENTRY(mUserField), TRUE);
        // GtkPasswordEntry is not a GtkEntry, so gtk_entry_set_activates_default cannot be used on
        // it; Return ends the loop with the first button's code directly.
        g_signal_connect(mPasswordField, "activate", G_CALLBACK(+[](GtkPasswordEntry*, gpointer) { ModalRunner::stopModalWithCode(1); }),
                         nullptr);
        gtk_grid_attach(GTK_GRID(grid), userLabel, 0, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), mUserField, 1, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), passwordLabel, 0, 1, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), mPasswordField, 1, 1, 1, 1);
        gtk_box_append(GTK_BOX(column), grid);
    }
    if (mFieldInitial) {
        mTextField = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(mTextField), mFieldInitial->c_str());
        gtk_widget_set_hexpand(mTextField, TRUE);
        gtk_entry_set_activates_default(GTK_ENTRY(mTextField), TRUE);
        gtk_box_append(GTK_BOX(column), mTextField);
    }
    if (mCheckLabel) {
        mCheck = gtk_check_button_new_with_label(mCheckLabel->c_str());
        gtk_check_button_set_active(GTK_CHECK_BUTTON(mCheck), mCheckInitial);
        gtk_box_append(GTK_BOX(column), mCheck);
    }

    // Buttons: the third at the left, the second left of the first at the right.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_top(row, 9);
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);
    GtkWidget* first = nullptr;
    GtkWidget* second = nullptr;
    GtkWidget* third = nullptr;
    // Sorts the widgets by answer, not by position, so the row can be laid out in another order
    // than the list. With the answers 1 and 0, third stays null and is left out below.
    for (const auto& [title, answer] : mButtons) {
        GtkWidget* b = makeButton(title, answer);
        (answer == 1 ? first : answer == 0 ? second : third) = b;
        mButtonWidgets.push_back(b);
    }
    if (third)
        gtk_box_append(GTK_BOX(row), third);
    // The expanding spacer takes up the free width and so parts the third button from the other
    // two.
    gtk_box_append(GTK_BOX(row), spacer);
    if (second)
        gtk_box_append(GTK_BOX(row), second);
    gtk_box_append(GTK_BOX(row), first);
    gtk_box_append(GTK_BOX(column), row);
    gtk_window_set_child(mWindow, column);
    // The entries above that activate the default rely on this: Return in them clicks the first
    // button and so answers 1.
    gtk_window_set_default_widget(mWindow, first);

    // Escape answers the second button; in a destructive question, the first.
    if (second || mDestructive) {
        // Global scope lets the shortcut work whichever widget in the window has the focus. The
        // answer is fixed here as the callback's data, so setDestructive() has to come before the
        // first run. Without a second button, a question that is not destructive gets no Escape
        // shortcut.
        GtkEventController* keys = gtk_shortcut_controller_new();
        gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_GLOBAL);
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                             gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                              gtk_callback_action_new(+[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
                                                                  ModalRunner::stopModalWithCode(GPOINTER_TO_INT(data));
                                                                  return TRUE;
                                                              }, GINT_TO_POINTER(mDestructive ? 1 : 0), nullptr)));
        gtk_widget_add_controller(GTK_WIDGET(mWindow), keys);
    }
    // Typing can start at once: the user-name field goes first, then the text field. With neither,
    // the focus lands on the second button, or on the first when the question is destructive or
    // has no second.
    gtk_widget_grab_focus(mUserField ? mUserField : mTextField ? mTextField : (second && !mDestructive ? second : first));
}

// Blocks until the modal loop ends. The widgets are kept afterwards, so running the same prompt
// again reuses the window with what was typed before.
int QVWebPrompt::run(GtkWindow* parent)
{
    if (!mWindow)
        build();
    if (parent)
        gtk_window_set_transient_for(mWindow, parent);
    // Shared between this call and the idle callback, which might fire after the call has returned
    // and the prompt, a local variable in the static helpers, is gone. A false alive then tells
    // the callback not to touch prompt.
    struct Pending {
        QVWebPrompt* prompt;
        bool alive = true;
    };
    auto pending = std::make_shared<Pending>(Pending{this});
    // Queued before the loop starts, so the hook fires from inside it and can press a button. The
    // idle source owns a heap copy of the shared pointer; returning G_SOURCE_REMOVE makes GLib run
    // the destroy function that deletes it.
    if (testHook()) {
        auto* holder = new std::shared_ptr<Pending>(pending);
        g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
            auto& p = *static_cast<std::shared_ptr<Pending>*>(data);
            // The hook is tested again because it may have been removed since the source was
            // queued.
            if (p->alive && testHook())
                testHook()(*p->prompt);
            return G_SOURCE_REMOVE;
        }, holder, [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
    }
    int result = ModalRunner::runModalForWindow(mWindow);
    pending->alive = false;
    gtk_widget_set_visible(GTK_WIDGET(mWindow), FALSE);
    // Other codes mean that no button or shortcut answered. With OK and Cancel that becomes 0;
    // with OK alone, or in a destructive question, it becomes 1.
    if (result == 1 || result == 0 || result == -1)
        return result;
    // Closed without an answer: as Escape would answer.
    return mButtons.size() > 1 && !mDestructive ? 0 : 1;
}

// Gives an empty string before the first run, not the name passed to addLoginFields(), since only
// build() copies that into the field.
std::string QVWebPrompt::userName() const
{
    return mUserField ? gtk_editable_get_text(GTK_EDITABLE(mUserField)) : std::string();
}

std::string QVWebPrompt::password() const
{
    return mPasswordField ? gtk_editable_get_text(GTK_EDITABLE(mPasswordField)) : std::string();
}

// Before build() has made the box, this is the state given to setCheckBox(), or false without one.
bool QVWebPrompt::checked() const
{
    return mCheck ? gtk_check_button_get_active(GTK_CHECK_BUTTON(mCheck)) : mCheckInitial;
}

// Falls back to the initial text before the window is built, and to an empty string when no field
// was asked for.
std::string QVWebPrompt::fieldText() const
{
    return mTextField ? gtk_editable_get_text(GTK_EDITABLE(mTextField)) : mFieldInitial.value_or(std::string());
}

std::vector<std::string> QVWebPrompt::buttonTitles() const
{
    std::vector<std::string> titles;
    for (const auto& b : mButtons)
        titles.push_back(b.first);
    return titles;
}

std::optional<std::string> QVWebPrompt::checkBoxLabel() const
{
    return mCheckLabel;
}

bool QVWebPrompt::passwordFieldHidesText() const
{
    if (!mPasswordField)
        return false;
    // A password entry never shows its text.
    return GTK_IS_PASSWORD_ENTRY(mPasswordField);
}

// Takes effect only once build() has made the field; before that, or without login fields, the
// text is dropped. The three setters below follow the same rule.
void QVWebPrompt::setUserNameText(const std::string& text)
{
    if (mUserField)
        gtk_editable_set_text(GTK_EDITABLE(mUserField), text.c_str());
}

void QVWebPrompt::setPasswordText(const std::string& text)
{
    if (mPasswordField)
        gtk_editable_set_text(GTK_EDITABLE(mPasswordField), text.c_str());
}

void QVWebPrompt::setChecked(bool checked)
{
    if (mCheck)
        gtk_check_button_set_active(GTK_CHECK_BUTTON(mCheck), checked);
}

void QVWebPrompt::setFieldText(const std::string& text)
{
    if (mTextField)
        gtk_editable_set_text(GTK_EDITABLE(mTextField), text.c_str());
}

// Emits the button's own signal, so the handler from makeButton() ends the modal loop just as for
// a click. An answer that no button has, such as -1 with only OK and Cancel, does nothing.
void QVWebPrompt::pressButton(int answer)
{
    for (GtkWidget* b : mButtonWidgets)
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "orvane-answer")) - 10 == answer)
            g_signal_emit_by_name(b, "clicked");
}

void QVWebPrompt::setTestHook(TestHook hook)
{
    testHook() = std::move(hook);
}

void QVWebPrompt::alert(GtkWindow* parent, const std::string& title, const std::string& text)
{
    QVWebPrompt prompt(title, text);
    prompt.run(parent);
}

int QVWebPrompt::confirmCheckEx(GtkWindow* parent, const std::string& title, const std::string& text, const std::string& button1,
                                const std::optional<std::string>& button2, const std::optional<std::string>& button3,
                                const std::string& checkMessage, bool& checked)
{
    QVWebPrompt prompt(title, text);
    prompt.setButtons(button1, button2, button3);
    prompt.setCheckBox(checkMessage, checked);
    int answer = prompt.run(parent);
    // Read while the prompt, and with it the check box, still exists. The caller gets the final
    // state even when the answer was not 1.
    checked = prompt.checked();
    return answer;
}

int QVWebPrompt::confirmEx(GtkWindow* parent, const std::string& title, const std::string& text, const std::string& button1,
                           const std::optional<std::string>& button2, const std::optional<std::string>& button3)
{
    QVWebPrompt prompt(title, text);
    prompt.setButtons(button1, button2, button3);
    return prompt.run(parent);
}

// The user name goes in as the field's first text, while the password is output only and its old
// content is not shown. Both are overwritten on Cancel too, so the caller has to look at the
// result before using them.
bool QVWebPrompt::promptUserNameAndPassword(GtkWindow* parent, const std::string& title, const std::string& text,
                                            std::string& userName, std::string& password)
{
    QVWebPrompt prompt(title, text);
    prompt.setButtons(localizedString("OKButtonText"), localizedString("CancelButtonText"));
    prompt.addLoginFields(userName);
    int answer = prompt.run(parent);
    userName = prompt.userName();
    password = prompt.password();
    return answer == 1;
}

bool QVWebPrompt::prompt(GtkWindow* parent, const std::string& title, const std::string& message, std::string& text)
{
    QVWebPrompt prompt(title, message);
    prompt.setButtons(localizedString("OKButtonText"), localizedString("CancelButtonText"));
    prompt.addTextField(text);
    int answer = prompt.run(parent);
    text = prompt.fieldText();
    return answer == 1;
}

} // namespace orvane
