/*
 * Builds modal alert panels out of GTK widgets, runs them and turns the way each run ends into an
 * answer: 1 for the first button, 0 for the second, -1 for the third. A question makes its input
 * widgets, hands them to alertPanelWithTitle, notes them in the panel, calls runModalWindow and
 * then reads the values back while the panel still holds its window. Mouse clicks, keys and
 * pressButton meet in the "clicked" signal, whose handler stops the modal loop with the button's
 * code. The hooks and the next panel's identifier are shared by all panels, and small facts about
 * windows, buttons and frames travel as GObject data.
 */
#include "toolkit/ui/AlertController.h"

#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ui/ModalRunner.h"
#include "toolkit/MenuExtras.h"

#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

// A button keeps its answer under this key with 10 added, so a stored 0 differs from a missing
// entry, which reads as null.
constexpr const char* kAnswerKey = "orvane-alert-answer";
// Set on a parent window for as long as a sheet is attached to it. The value is a borrowed panel
// pointer and is only tested against null.
constexpr const char* kSheetKey = "orvane-alert-sheet";

// A static inside a function is built on first use, so a hook can be set during static
// initialisation of other code. It stays empty until setAnswerHook fills it.
AlertController::AnswerHook& answerHook()
{
    static AlertController::AnswerHook hook;
    return hook;
}

AlertController::TestHook& testHook()
{
    static AlertController::TestHook hook;
    return hook;
}

// The identifier that the next panel takes. Building a panel copies it without clearing it, so all
// panels built during one Identifier's life share the name.
std::string& nextIdentifier()
{
    static std::string identifier;
    return identifier;
}

// The panel's fonts from the widget's own font: bold at the regular size, and a
// small size of eleven thirteenths.
class PanelFonts final : public AlertTextMeasurer {
public:
    // The context gets its own reference because the questions release their probe label while
    // their PanelFonts is still alive, and the destructor needs the context then.
    explicit PanelFonts(GtkWidget* widget) : mContext(gtk_widget_get_pango_context(widget))
    {
        g_object_ref(mContext);
        mRegular = pango_font_description_copy(pango_context_get_font_description(mContext));
        // Pango reports 0 for a size that was never set. Without the fallback of 11 points the
        // small font would be scaled from 0.
        if (pango_font_description_get_size(mRegular) <= 0)
            pango_font_description_set_size(mRegular, 11 * PANGO_SCALE);
        mBold = pango_font_description_copy(mRegular);
        pango_font_description_set_weight(mBold, PANGO_WEIGHT_BOLD);
        mSmall = pango_font_description_copy(mRegular);
        // Sizes are in units of 1024 per point: 11 points are 11264, and 11264 * 11 / 13 gives
        // 9531, about 9.3 points. An absolute size is in device units and has to go back through
        // the absolute setter, or it would be read as points.
        const int size = pango_font_description_get_size(mRegular);
        if (pango_font_description_get_size_is_absolute(mRegular))
            pango_font_description_set_absolute_size(mSmall, size * 11.0 / 13.0);
        else
            pango_font_description_set_size(mSmall, size * 11 / 13);
    }
    ~PanelFonts() override
    {
        pango_font_description_free(mRegular);
        pango_font_description_free(mBold);
        pango_font_description_free(mSmall);
        g_object_unref(mContext);
    }
    const PangoFontDescription* font(AlertFont f) const
    {
        return f == AlertFont::Bold ? mBold : f == AlertFont::Small ? mSmall : mRegular;
    }
    // Gives the size in pixels, with fractions kept. A wrapWidth of 0 or less measures the text
    // without wrapping, so only its own line breaks count.
    Size measure(const std::string& text, AlertFont f, double wrapWidth) const override
    {
        PangoLayout* layout = pango_layout_new(mContext);
        pango_layout_set_font_description(layout, font(f));
        if (wrapWidth > 0) {
            // Pango wants the width in its own units, so 200 pixels become 204800. The wrap mode
            // is the one makeLabel uses; with another, the measured height would not match the
            // lines drawn.
            pango_layout_set_width(layout, int(wrapWidth * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
        pango_layout_set_text(layout, text.c_str(), int(text.size()));
        PangoRectangle logical;
        // The logical rectangle is taken, not the ink one, so the height covers whole lines
        // whichever letters the text holds.
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
    }
    // Draws a label in one of the panel's fonts.
    void apply(GtkWidget* label, AlertFont f) const
    {
        // The list takes over the attribute and the label takes its own reference to the list, so
        // only ours is dropped. The attribute copies the font description, which lets the label
        // outlive this object.
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_font_desc_new(font(f)));
        gtk_label_set_attributes(GTK_LABEL(label), attributes);
        pango_attr_list_unref(attributes);
    }

private:
    PangoContext* mContext;
    PangoFontDescription* mRegular;
    PangoFontDescription* mBold;
    PangoFontDescription* mSmall;
};

// Makes a wrapping label whose text starts at the top left of its frame. A width of 0 or less sets
// no width request; the height is left to GTK in either case.
GtkWidget* makeLabel(const PanelFonts& fonts, const std::string& text, AlertFont font, double width)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    fonts.apply(label, font);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    if (width > 0)
        gtk_widget_set_size_request(label, int(width), -1);
    return label;
}

// A check box with its label in the small font, `width` wide.
GtkWidget* checkboxView(const PanelFonts& fonts, const std::string& label, double width, bool checked)
{
    GtkWidget* check = gtk_check_button_new_with_label(label.c_str());
    // The text is an inner child of the check button, placed after the indicator. The type test
    // leaves the check box usable with its default look should the last child be something else.
    if (GtkWidget* text = gtk_widget_get_last_child(check); text && GTK_IS_LABEL(text)) {
        fonts.apply(text, AlertFont::Small);
        gtk_label_set_wrap(GTK_LABEL(text), TRUE);
        // Keeps the label from asking for the width of its whole text on one line. The expand flag
        // then gives it the room left in the row, and it wraps there.
        gtk_label_set_max_width_chars(GTK_LABEL(text), 1);
        gtk_widget_set_hexpand(text, TRUE);
        gtk_label_set_xalign(GTK_LABEL(text), 0);
    }
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), checked);
    // The height comes from the same fonts, text and width as the row itself, so a label of
    // several lines gets the space it needs.
    gtk_widget_set_size_request(check, int(width), int(AlertLayout::checkboxRowHeight(fonts, label, width)));
    return check;
}

// A labelled field row: the label right-aligned in the login label width, the field after it.
GtkWidget* fieldRow(const PanelFonts& fonts, const std::string& labelText, GtkWidget* field, double width, int labelWidth)
{
    // The field expands into what the label and the gap of 4 leave: in a row 300 wide with a label
    // width of 80 it gets 216.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget* label = gtk_label_new(labelText.c_str());
    fonts.apply(label, AlertFont::Small);
    gtk_label_set_xalign(GTK_LABEL(label), 1);
    gtk_widget_set_size_request(label, labelWidth, -1);
    gtk_widget_set_hexpand(field, TRUE);
    gtk_box_append(GTK_BOX(row), label);
    gtk_box_append(GTK_BOX(row), field);
    gtk_widget_set_size_request(row, int(width), -1);
    return row;
}

// The panel's content: every child sits exactly in the frame the arithmetic gave
// it, and the content is exactly the panel's size (the toolkit's own sizing would
// let a wrapping label ask for its one-line width, or its height at one word).
constexpr const char* kFrameKey = "orvane-alert-frame";

// Uses one key for two things: on the container it holds the content's size at 0,0, on a child it
// holds that child's frame. The layout callbacks take no user data, so they fetch both from the
// widgets. Each rectangle is freed with the object it hangs on.
GtkWidget* framedContainer(double width, double height)
{
    GtkWidget* container = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    auto* size = new AlertRect{0, 0, width, height};
    g_object_set_data_full(G_OBJECT(container), kFrameKey, size, [](gpointer p) { delete static_cast<AlertRect*>(p); });
    GtkLayoutManager* layout = gtk_custom_layout_new(
        nullptr,
        [](GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int*, int*) {
            // Minimum and natural size are equal, so the container asks for the same size whatever
            // its children would like.
            const auto* r = static_cast<const AlertRect*>(g_object_get_data(G_OBJECT(widget), kFrameKey));
            *minimum = *natural = int(orientation == GTK_ORIENTATION_HORIZONTAL ? r->width : r->height);
        },
        [](GtkWidget* widget, int, int, int) {
            for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
                const auto* r = static_cast<const AlertRect*>(g_object_get_data(G_OBJECT(child), kFrameKey));
                // Children without a frame, and those GTK says are not to be laid out, such as
                // hidden ones, are passed over.
                if (!r || !gtk_widget_should_layout(child))
                    continue;
                int minimum = 0, natural = 0;
                // The second measurement overwrites the first, so `minimum` ends as the least
                // height at the frame's width. A frame 24 high around a child that needs 34 is
                // allocated 34 and reaches 10 below its frame, since GTK does not accept an
                // allocation under the minimum.
                gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
                gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, int(r->width), &minimum, &natural, nullptr, nullptr);
                const GtkAllocation allocation{int(r->x), int(r->y), int(r->width), int(std::max(r->height, double(minimum)))};
                gtk_widget_size_allocate(child, &allocation, -1);
            }
        });
    gtk_widget_set_layout_manager(container, layout);
    return container;
}

// The frame is attached before the child gets its parent, so no layout pass finds the child
// without one. Setting the parent takes over a new widget's floating reference, and the container
// owns the child from then on.
void placeInFrame(GtkWidget* container, GtkWidget* child, const AlertRect& frame)
{
    g_object_set_data_full(G_OBJECT(child), kFrameKey, new AlertRect(frame), [](gpointer p) { delete static_cast<AlertRect*>(p); });
    gtk_widget_set_parent(child, container);
}

// Takes the 10 off again and ends the modal loop with the answer: a stored 9 stops it with -1. The
// code comes back as the result of runModalForWindow.
void buttonClicked(GtkButton* button, gpointer)
{
    ModalRunner::stopModalWithCode(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kAnswerKey)) - 10);
}

// The focus can sit on a widget inside the one that was listed, as with the text part of a GTK
// entry, so descendants count too. A null focus is in nothing.
bool contains(GtkWidget* outer, GtkWidget* inner)
{
    return inner && (inner == outer || gtk_widget_is_ancestor(inner, outer));
}

} // namespace

// ---- the panel

AlertPanel::~AlertPanel()
{
    // Destroying the window makes GTK drop its own reference and take the content apart; the
    // second call gives up the reference taken when the panel was built. The panel's other widget
    // pointers are borrowed from this window.
    if (mWindow) {
        gtk_window_destroy(mWindow);
        g_object_unref(mWindow);
    }
}

// Titles come in button order with absent buttons left out, so a position here is not a button
// slot: with only the first and third present, the third is at index 1.
std::vector<std::string> AlertPanel::buttonTitles() const
{
    std::vector<std::string> titles;
    for (GtkWidget* b : mButtons)
        if (b)
            titles.push_back(gtk_button_get_label(GTK_BUTTON(b)));
    return titles;
}

// Maps an answer back to its slot: 1 to slot 0, 0 to slot 1, -1 to slot 2. Another number, or a
// button the panel lacks, gives null.
GtkWidget* AlertPanel::button(int answer) const
{
    return answer == 1 ? mButtons[0] : answer == 0 ? mButtons[1] : answer == -1 ? mButtons[2] : nullptr;
}

// Nothing means there is no check box, which an empty label alone could not tell.
std::optional<std::string> AlertPanel::checkBoxLabel() const
{
    if (!mCheck)
        return std::nullopt;
    return std::string(gtk_check_button_get_label(GTK_CHECK_BUTTON(mCheck)));
}

// False without a check box as well, so a caller that may not have asked for one must not copy
// this into its own value.
bool AlertPanel::checked() const { return mCheck && gtk_check_button_get_active(GTK_CHECK_BUTTON(mCheck)); }

void AlertPanel::setChecked(bool checked)
{
    if (mCheck)
        gtk_check_button_set_active(GTK_CHECK_BUTTON(mCheck), checked);
}

bool AlertPanel::passwordFieldHidesText() const { return mPasswordField && GTK_IS_PASSWORD_ENTRY(mPasswordField); }

// An absent field and an empty one both give an empty string here, as they do in password and
// fieldText.
std::string AlertPanel::userName() const
{
    return mUserField ? gtk_editable_get_text(GTK_EDITABLE(mUserField)) : std::string();
}

std::string AlertPanel::password() const
{
    return mPasswordField ? gtk_editable_get_text(GTK_EDITABLE(mPasswordField)) : std::string();
}

std::string AlertPanel::fieldText() const
{
    return mTextField ? gtk_editable_get_text(GTK_EDITABLE(mTextField)) : std::string();
}

void AlertPanel::setUserNameText(const std::string& text)
{
    if (mUserField)
        gtk_editable_set_text(GTK_EDITABLE(mUserField), text.c_str());
}

void AlertPanel::setPasswordText(const std::string& text)
{
    if (mPasswordField)
        gtk_editable_set_text(GTK_EDITABLE(mPasswordField), text.c_str());
}

void AlertPanel::setFieldText(const std::string& text)
{
    if (mTextField)
        gtk_editable_set_text(GTK_EDITABLE(mTextField), text.c_str());
}

// -1 stands for no pop-up and for no selection. GTK's "nothing selected" is the largest unsigned
// value and would otherwise turn into 4294967295.
long long AlertPanel::selectedIndex() const
{
    if (!mPopUp)
        return -1;
    const guint selected = gtk_drop_down_get_selected(GTK_DROP_DOWN(mPopUp));
    return selected == GTK_INVALID_LIST_POSITION ? -1 : (long long)selected;
}

// A negative index is ignored, so handing back the -1 of selectedIndex leaves the selection alone.
void AlertPanel::setSelectedIndex(long long index)
{
    if (mPopUp && index >= 0)
        gtk_drop_down_set_selected(GTK_DROP_DOWN(mPopUp), guint(index));
}

// Emits the signal a mouse click emits, so the modal loop ends by the same path. An answer without
// a button does nothing.
void AlertPanel::pressButton(int answer)
{
    if (GtkWidget* b = button(answer))
        g_signal_emit_by_name(b, "clicked");
}

// The widget has to be inside the window already for the focus to move. Null is recorded but
// leaves the focus where it is.
void AlertPanel::setInitialFirstResponder(GtkWidget* widget)
{
    mInitial = widget;
    if (mWindow && widget)
        gtk_window_set_focus(mWindow, widget);
}

// The answer for a run that ended without a button: the one Escape would give, or 1 where Escape
// has none.
int AlertPanel::answerWhenClosed() const
{
    return AlertKeys::answerFor({mButtons[1] != nullptr, mButtons[2] != nullptr, mDestructive}, AlertKeys::Key::Escape)
        .value_or(1);
}

// Runs ahead of the focused widget. True swallows the key; false lets it travel on to the widgets.
// The key views come first because a destructive panel's Escape is found only there, as a view
// that clicks the first button.
bool AlertPanel::handleKey(guint keyval, GdkModifierType state)
{
    for (auto& view : mKeyViews)
        if (view->performKeyEquivalent(keyval, state))
            return true;
    // The buttons' own keys take no modifiers; Caps Lock does not count for them.
    const unsigned long long flags = KeyEquivView::modifierFlags(state) & ~AlertKeys::kCapsLockMask;
    const std::string characters = KeyEquivView::charactersIgnoringModifiers(keyval);
    const AlertKeys::Panel kind{mButtons[1] != nullptr, mButtons[2] != nullptr, mDestructive};
    // Return with a modifier such as Shift falls through to the widgets. The answer is
    // dereferenced without a test, so AlertKeys must have one for Return with every kind of panel.
    if (characters == "\r" && flags == 0) {
        pressButton(*AlertKeys::answerFor(kind, AlertKeys::Key::Return));
        return true;
    }
    if (characters == "\033" && flags == 0) {
        // A destructive panel's Escape belongs to its key view alone.
        if (!mDestructive)
            if (auto answer = AlertKeys::answerFor(kind, AlertKeys::Key::Escape)) {
                pressButton(*answer);
                return true;
            }
        return false;
    }
    // Shift+Tab can arrive as the separate ISO_Left_Tab key, so either that key or the Shift flag
    // means backward. Tab with Control or Alt is not taken.
    if (characters == "\t" && (flags == 0 || flags == AlertKeys::kShiftMask)) {
        moveFocus(flags == AlertKeys::kShiftMask || keyval == GDK_KEY_ISO_Left_Tab);
        return true;
    }
    return false;
}

// Steps through mKeyOrder as a ring, bypassing GTK's own focus chain.
void AlertPanel::moveFocus(bool backward)
{
    if (mKeyOrder.empty())
        return;
    GtkWidget* focus = gtk_window_get_focus(mWindow);
    // The list's size marks "not found". With the focus outside the ring, the next stop is the
    // first widget in both directions.
    std::size_t at = mKeyOrder.size();
    for (std::size_t i = 0; i < mKeyOrder.size(); ++i)
        if (contains(mKeyOrder[i], focus))
            at = i;
    // With three widgets, going back from 0 gives (0 + 3 - 1) % 3 = 2 and going on from 2 gives 3
    // % 3 = 0. Adding the size first keeps the unsigned index from dropping below zero.
    std::size_t next = 0;
    if (at == mKeyOrder.size())
        next = 0;
    else if (backward)
        next = (at + mKeyOrder.size() - 1) % mKeyOrder.size();
    else
        next = (at + 1) % mKeyOrder.size();
    gtk_widget_grab_focus(mKeyOrder[next]);
}

// ---- the controller

AlertController& AlertController::sharedController()
{
    // Created on the first call and never deleted, so it remains usable while other statics are
    // being destroyed at exit.
    static AlertController* shared = new AlertController();
    return *shared;
}

// The old name is moved out before the body stores the new one. Scopes must end in reverse order:
// with "b" opened inside "a", the end of "b" puts "a" back.
AlertController::Identifier::Identifier(std::string identifier) : mPrevious(std::move(nextIdentifier()))
{
    nextIdentifier() = std::move(identifier);
}

AlertController::Identifier::~Identifier() { nextIdentifier() = std::move(mPrevious); }

void AlertController::setAnswerHook(AnswerHook hook) { answerHook() = std::move(hook); }

void AlertController::setTestHook(TestHook hook) { testHook() = std::move(hook); }

// Chooses between a sheet and a free-standing modal window, runs it and undoes the set-up. Returns
// the loop's code, or -2 when the loop threw a standard exception.
long long AlertController::safeRunModalForWindow(GtkWindow* panel, GtkWindow* relativeToWindow)
{
    AlertRunMode::Parent parent;
    if (relativeToWindow) {
        parent.exists = true;
        // A window can be set visible and still not be mapped, so both are required before the
        // parent counts as visible.
        parent.visible = gtk_widget_get_visible(GTK_WIDGET(relativeToWindow)) && gtk_widget_get_mapped(GTK_WIDGET(relativeToWindow));
        parent.hasSheet = g_object_get_data(G_OBJECT(relativeToWindow), kSheetKey) != nullptr;
    }
    // Must be asked before this panel's own run starts, or the answer would describe this run and
    // not the ones around it.
    const bool sheet = AlertRunMode::runsAsSheet(parent, ModalRunner::isRunning());
    MenuExtras::cancelAllTracking();

    // A sheet blocks only its own window: the two share a window group of their own.
    GtkWindowGroup* group = nullptr;
    if (sheet) {
        group = gtk_window_group_new();
        gtk_window_group_add_window(group, relativeToWindow);
        // A window transient for another joins its group.
        gtk_window_set_transient_for(panel, relativeToWindow);
        g_object_set_data(G_OBJECT(relativeToWindow), kSheetKey, panel);
    } else {
        gtk_window_set_transient_for(panel, nullptr);
    }
    g_object_set_data(G_OBJECT(panel), "orvane-alert-runs-as-sheet", GINT_TO_POINTER(sheet ? 1 : 0));
    long long result;
    try {
        result = ModalRunner::runModalForWindow(panel);
    } catch (const std::exception& e) {
        Log::warning("Exception caught in safeRunModalForWindow:relativeToWindow: %s", e.what());
        // Lies outside the button answers 1, 0 and -1, so runModalWindow can tell a failure from a
        // click.
        result = -2;
    }
    // Also reached after a caught exception. The mark has to go, or the parent would count as
    // having a sheet at its next alert; removing it from the group ends the link made for this
    // run.
    if (sheet) {
        g_object_set_data(G_OBJECT(relativeToWindow), kSheetKey, nullptr);
        gtk_window_set_transient_for(panel, nullptr);
        gtk_window_group_remove_window(group, relativeToWindow);
        g_object_unref(group);
    }
    return result;
}

// An answer hook that gives a value settles the question without showing the window; one that
// gives nothing lets the panel run as usual. Throws std::logic_error when the modal run failed.
long long AlertController::runModalWindow(AlertPanel& panel, GtkWindow* relativeToWindow)
{
    if (answerHook())
        if (auto answer = answerHook()(panel))
            return *answer;
    // Shared by this call and the idle callback, since either may finish first. If the loop ends
    // before the callback runs, the cleared flag keeps it away from a panel that may be gone.
    struct Pending {
        AlertPanel* panel;
        bool alive = true;
    };
    auto pending = std::make_shared<Pending>(Pending{&panel});
    // Queued beforehand because the next call blocks: the callback fires once, from inside the
    // running loop, where the hook can fill in fields and press buttons. GLib deletes the heap
    // copy of the pointer when the source is removed.
    if (testHook()) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            +[](gpointer data) -> gboolean {
                auto& p = *static_cast<std::shared_ptr<Pending>*>(data);
                // A copy: the hook may replace itself while it runs.
                if (AlertController::TestHook hook = testHook(); p->alive && hook)
                    hook(*p->panel);
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Pending>(pending), [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
    }
    long long result = safeRunModalForWindow(panel.window(), relativeToWindow);
    pending->alive = false;
    // Hidden, not destroyed, on success and failure alike: the caller still has to read the
    // fields.
    gtk_widget_set_visible(GTK_WIDGET(panel.window()), FALSE);
    if (result == -2)
        throw std::logic_error("-runModalForWindow returned error");
    // A code that belongs to no button is replaced by the answer for closing; a code of 5, say,
    // becomes what Escape would give.
    if (result == 1 || result == 0 || result == -1)
        return result;
    return panel.answerWhenClosed();
}

// Builds a panel without showing it. The order matters: the buttons come first because their
// height feeds the layout, the layout gives the frames, and the frames place the widgets. An
// absent title leaves its button out. extraKeyOrder lists the widgets inside extraView that Tab
// should visit.
std::unique_ptr<AlertPanel> AlertController::alertPanelWithTitle(const std::string& title, const std::string& message,
                                                                 const Title& defaultButton, const Title& altButton,
                                                                 const Title& otherButton, GtkWidget* extraView,
                                                                 std::vector<GtkWidget*> extraKeyOrder, bool destructive)
{
    std::unique_ptr<AlertPanel> panel(new AlertPanel());
    panel->mIdentifier = nextIdentifier();
    panel->mTitle = title;
    panel->mMessage = message;
    panel->mDestructive = destructive;

    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    // GTK owns top-level windows itself. This extra reference keeps mWindow valid until the
    // panel's destructor, even if the window is destroyed earlier.
    g_object_ref_sink(window);
    panel->mWindow = window;
    gtk_window_set_title(window, title.empty() ? " " : title.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_deletable(window, FALSE);
    gtk_widget_add_css_class(GTK_WIDGET(window), "alert-panel");
    // GTK uses the widget name as the CSS id, so a style sheet can pick out a named panel.
    if (!panel->mIdentifier.empty())
        gtk_widget_set_name(GTK_WIDGET(window), panel->mIdentifier.c_str());
    PanelFonts fonts(GTK_WIDGET(window));

    // Buttons: 1 (Return, the default), 2 and 3.
    const Title* titles[3] = {&defaultButton, &altButton, &otherButton};
    // Slot and answer differ: slots 0, 1 and 2 answer 1, 0 and -1, stored on the buttons as 11, 10
    // and 9.
    const int answers[3] = {1, 0, -1};
    double buttonHeight = AlertLayout::kButtonHeight;
    for (int i = 0; i < 3; ++i) {
        if (!*titles[i])
            continue;
        GtkWidget* b = gtk_button_new_with_label((*titles[i])->c_str());
        // A title too long for its frame is cut with an ellipsis; otherwise the label's full text
        // would set the button's minimum width.
        if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(b)); label && GTK_IS_LABEL(label))
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        g_object_set_data(G_OBJECT(b), kAnswerKey, GINT_TO_POINTER(answers[i] + 10));
        g_signal_connect(b, "clicked", G_CALLBACK(buttonClicked), nullptr);
        panel->mButtons[i] = b;
        int minimum = 0, natural = 0;
        gtk_widget_measure(b, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
        // One height serves all the buttons: the tallest natural height of the current theme, but
        // no less than the layout's constant.
        buttonHeight = std::max(buttonHeight, double(natural));
    }
    if (panel->mButtons[0]) {
        gtk_widget_add_css_class(panel->mButtons[0], "suggested-action");
        gtk_window_set_default_widget(window, panel->mButtons[0]);
        // Gives Escape to the first button. handleKey leaves a destructive panel's Escape to this
        // view, so without it the key would go unanswered.
        if (destructive)
            panel->mKeyViews.push_back(
                KeyEquivView::kevWithKeyEquivalent("\033", 0, panel->mButtons[0], &KeyEquivView::performClick));
    }

    AlertLayout::Input input{title, message, defaultButton, altButton, otherButton};
    input.buttonHeight = buttonHeight;
    const double contentWidth = AlertLayout::contentWidthForTitles(fonts, defaultButton, altButton, otherButton);
    // The width is fixed before the height is asked for, because wrapping text inside grows taller
    // as it gets narrower. The floor of 1 keeps a view that measures 0 from looking like no extra
    // view.
    if (extraView) {
        gtk_widget_set_size_request(extraView, int(contentWidth), -1);
        int minimum = 0, natural = 0;
        gtk_widget_measure(extraView, GTK_ORIENTATION_VERTICAL, int(contentWidth), &minimum, &natural, nullptr, nullptr);
        input.extraHeight = std::max(1, natural);
    }
    panel->mFrames = AlertLayout::layout(fonts, input);
    const AlertLayout::Frames& f = panel->mFrames;

    GtkWidget* fixed = framedContainer(f.panelWidth, f.panelHeight);
    auto put = [&](GtkWidget* w, const AlertRect& r, bool = true) { placeInFrame(fixed, w, r); };
    // Falls back to a themed icon when the program has set no default icon name or an empty one.
    const char* iconName = gtk_window_get_default_icon_name();
    GtkWidget* icon = gtk_image_new_from_icon_name(iconName && *iconName ? iconName : "web-browser-symbolic");
    gtk_image_set_pixel_size(GTK_IMAGE(icon), int(AlertLayout::kIconSize));
    put(icon, f.icon);
    if (f.title) {
        GtkWidget* label = makeLabel(fonts, title, AlertFont::Bold, f.title->width);
        put(label, *f.title);
    }
    const AlertFont messageFont = f.messageSmallFont ? AlertFont::Small : AlertFont::Regular;
    // A message in the scrolling form goes into a read-only text view. Sideways scrolling is off,
    // so the lines wrap to the frame and only the height scrolls.
    if (f.messageScrolls) {
        GtkWidget* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        GtkWidget* text = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text), FALSE);
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
        GtkTextIter start;
        gtk_text_buffer_get_start_iter(buffer, &start);
        // The font is attached to the text by a tag, which the buffer owns. It must be the font
        // the layout measured with.
        GtkTextTag* tag = gtk_text_buffer_create_tag(buffer, nullptr, "font-desc", fonts.font(messageFont), nullptr);
        gtk_text_buffer_insert_with_tags(buffer, &start, message.c_str(), int(message.size()), tag, nullptr);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), text);
        put(scroller, f.message);
    } else {
        GtkWidget* label = makeLabel(fonts, message, messageFont, f.message.width);
        // Lets the user copy the message. GTK makes a label focusable as it becomes selectable, so
        // the focusable flag has to be cleared after this call.
        gtk_label_set_selectable(GTK_LABEL(label), TRUE);
        // Selectable, but never a stop of the keyboard order.
        gtk_widget_set_focusable(label, FALSE);
        put(label, f.message);
    }
    if (extraView && f.extra)
        put(extraView, *f.extra, false);
    for (int i = 0; i < 3; ++i) {
        const std::optional<AlertRect>& r = i == 0 ? f.button1 : i == 1 ? f.button2 : f.button3;
        if (panel->mButtons[i] && r)
            put(panel->mButtons[i], *r);
    }
    gtk_window_set_child(window, fixed);

    // Keyboard: Return, Escape and Tab are the panel's before any widget sees them.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    // The handler holds a plain pointer to the panel. It stays valid when the unique_ptr is moved,
    // since the object keeps its address, and the window is destroyed by the panel's own
    // destructor.
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self) -> gboolean {
                         return static_cast<AlertPanel*>(self)->handleKey(keyval, state);
                     }),
                     panel.get());
    gtk_widget_add_controller(GTK_WIDGET(window), keys);

    const AlertKeys::Panel kind{panel->mButtons[1] != nullptr, panel->mButtons[2] != nullptr, destructive};
    // An extra view with no widgets to focus takes no place in the Tab order.
    const AlertKeys::Order order = AlertKeys::keyboardOrder(kind, extraView && !extraKeyOrder.empty());
    // Stands for a single widget, so the extra view is represented by its first stop; that is
    // where the focus starts when the order names it as initial.
    auto widgetOf = [&](AlertKeys::Part part) -> GtkWidget* {
        switch (part) {
        case AlertKeys::Part::Button1: return panel->mButtons[0];
        case AlertKeys::Part::Button2: return panel->mButtons[1];
        case AlertKeys::Part::Button3: return panel->mButtons[2];
        case AlertKeys::Part::Extra: return extraKeyOrder.empty() ? nullptr : extraKeyOrder.front();
        }
        return nullptr;
    };
    // Here the extra part expands to all its stops in their given order. Absent buttons are
    // dropped, so moveFocus never meets a null.
    for (AlertKeys::Part part : order.ring) {
        if (part == AlertKeys::Part::Extra)
            panel->mKeyOrder.insert(panel->mKeyOrder.end(), extraKeyOrder.begin(), extraKeyOrder.end());
        else if (GtkWidget* w = widgetOf(part))
            panel->mKeyOrder.push_back(w);
    }
    // Comes after gtk_window_set_child because a window can only focus a widget it contains.
    panel->setInitialFirstResponder(widgetOf(order.initial));
    // Shows the focus outline from the start, before the first key press, so the user sees which
    // widget will react.
    gtk_window_set_focus_visible(window, TRUE);
    return panel;
}

// ---- the questions

namespace {

// Only runs the panel. runModalWindow hides the window, and it is destroyed when the caller's
// unique_ptr goes out of scope.
long long runAndClose(AlertController& controller, AlertPanel& panel, GtkWindow* parent)
{
    return controller.runModalWindow(panel, parent);
}

} // namespace

// With a single button there is nothing to tell apart, so the answer is dropped.
void AlertController::alert(GtkWindow* parent, const std::string& title, const std::string& text)
{
    auto panel = alertPanelWithTitle(title, text, localizedString("OKButtonText"), std::nullopt, std::nullopt, nullptr, {}, false);
    runAndClose(*this, *panel, parent);
}

// Returns 1, 0 or -1 by button position. Closing the panel in another way gives one of these too,
// so a caller cannot tell the two apart.
int AlertController::confirmEx(GtkWindow* parent, const std::string& title, const std::string& text, const Title& button1,
                               const Title& button2, const Title& button3)
{
    auto panel = alertPanelWithTitle(title, text, button1, button2, button3, nullptr, {}, false);
    return int(runAndClose(*this, *panel, parent));
}

// Differs from confirmEx only in the destructive flag, which changes what Escape does and is
// passed on to the rules for the keyboard order.
int AlertController::confirmDestructive(GtkWindow* parent, const std::string& title, const std::string& text,
                                        const Title& button1, const Title& button2, const Title& button3)
{
    auto panel = alertPanelWithTitle(title, text, button1, button2, button3, nullptr, {}, true);
    return int(runAndClose(*this, *panel, parent));
}

// Answers other than 1 count as a refusal.
bool AlertController::confirm(GtkWindow* parent, const std::string& title, const std::string& text)
{
    return confirmEx(parent, title, text, localizedString("OKButtonText"), localizedString("CancelButtonText"), std::nullopt) == 1;
}

// The tick is written back whatever button was pressed, so callers should look at the answer
// before acting on it. A null checkValue starts the box unticked and gets nothing back.
int AlertController::confirmCheckEx(GtkWindow* parent, const std::string& title, const std::string& text,
                                    const Title& button1, const Title& button2, const Title& button3,
                                    const std::string& checkMsg, bool* checkValue)
{
    // The check box must exist before the panel does, so a throwaway label supplies the font
    // context for measuring. Sinking its floating reference lets the later unref free it.
    GtkWidget* probe = gtk_label_new(nullptr);
    g_object_ref_sink(probe);
    PanelFonts fonts(probe);
    const double width = AlertLayout::contentWidthForTitles(fonts, button1, button2, button3);
    GtkWidget* check = checkboxView(fonts, checkMsg, width, checkValue && *checkValue);
    g_object_unref(probe);
    // The check box is the whole extra view and also its only keyboard stop.
    auto panel = alertPanelWithTitle(title, text, button1, button2, button3, check, {check}, false);
    // Set before the run, because the hooks and the read-back below reach the box through the
    // panel.
    panel->mCheck = check;
    const long long answer = runAndClose(*this, *panel, parent);
    if (checkValue)
        *checkValue = panel->checked();
    return int(answer);
}

void AlertController::alertCheck(GtkWindow* parent, const std::string& title, const std::string& text,
                                 const std::string& checkMsg, bool* checkValue)
{
    confirmCheckEx(parent, title, text, localizedString("OKButtonText"), std::nullopt, std::nullopt, checkMsg, checkValue);
}

bool AlertController::confirmCheck(GtkWindow* parent, const std::string& title, const std::string& text,
                                   const std::string& checkMsg, bool* checkValue)
{
    return confirmCheckEx(parent, title, text, localizedString("OKButtonText"), localizedString("CancelButtonText"),
                          std::nullopt, checkMsg, checkValue) == 1;
}

namespace {

// The extra view of the prompts: the given rows one under the other, 9 apart,
// with the check box at the bottom when asked for.
struct PromptView {
    GtkWidget* view = nullptr;
    GtkWidget* check = nullptr;
    // The stops from top to bottom, in the order Tab visits them. These pointers are borrowed, as
    // the widgets belong to `view`.
    std::vector<GtkWidget*> keyOrder;
};

// Each pair holds the widget to show and the widget to focus. They are the same for a bare field
// and differ for a labelled row, where the focus belongs to the field inside.
PromptView promptView(const PanelFonts& fonts, double width, const std::vector<std::pair<GtkWidget*, GtkWidget*>>& rows,
                      const std::string& checkMsg, bool* checkValue, bool doCheck)
{
    PromptView p;
    p.view = gtk_box_new(GTK_ORIENTATION_VERTICAL, 9);
    for (const auto& [row, field] : rows) {
        gtk_box_append(GTK_BOX(p.view), row);
        p.keyOrder.push_back(field);
    }
    if (doCheck) {
        p.check = checkboxView(fonts, checkMsg, width, checkValue && *checkValue);
        gtk_box_append(GTK_BOX(p.view), p.check);
        p.keyOrder.push_back(p.check);
    }
    return p;
}

// Return in a field answers as Return anywhere in the panel.
GtkWidget* makeField(bool secure, const std::string& text, const PanelFonts& fonts)
{
    GtkWidget* field = secure ? gtk_password_entry_new() : gtk_entry_new();
    // Both kinds of entry implement GtkEditable, so the panel can read and set their text without
    // knowing which one it has.
    gtk_editable_set_text(GTK_EDITABLE(field), text.c_str());
    (void)fonts;
    return field;
}

} // namespace

// promptText gives the starting text and receives the final one, after Cancel too; only the return
// value tells whether the user agreed.
bool AlertController::prompt(GtkWindow* parent, const std::string& title, const std::string& text, std::string& promptText,
                             const std::string& checkMsg, bool* checkValue, bool doCheck)
{
    GtkWidget* probe = g_object_ref_sink(gtk_label_new(nullptr));
    PanelFonts fonts(probe);
    const std::string ok = localizedString("OKButtonText"), cancel = localizedString("CancelButtonText");
    // Worked out from the same titles the builder receives below, so the field is made for the
    // width the panel will have.
    const double width = AlertLayout::contentWidthForTitles(fonts, ok, cancel, std::nullopt);
    GtkWidget* field = makeField(false, promptText, fonts);
    gtk_widget_set_size_request(field, int(width), -1);
    PromptView view = promptView(fonts, width, {{field, field}}, checkMsg, checkValue, doCheck);
    g_object_unref(probe);
    auto panel = alertPanelWithTitle(title, text, ok, cancel, std::nullopt, view.view, view.keyOrder, false);
    // Without this, fieldText would find no field, and the read-back would replace the caller's
    // text with an empty string.
    panel->mTextField = field;
    panel->mCheck = view.check;
    const long long answer = runAndClose(*this, *panel, parent);
    promptText = panel->fieldText();
    // With no check box checked() is false, so writing it back without the doCheck test would
    // clear the caller's value.
    if (doCheck && checkValue)
        *checkValue = panel->checked();
    return answer == 1;
}

// Both strings are overwritten with what the fields hold at the end, whichever button was pressed.
bool AlertController::promptUserNameAndPassword(GtkWindow* parent, const std::string& title, const std::string& text,
                                                std::string& userNameText, std::string& passwordText,
                                                const std::string& checkMsg, bool* checkValue, bool doCheck)
{
    GtkWidget* probe = g_object_ref_sink(gtk_label_new(nullptr));
    PanelFonts fonts(probe);
    const std::string ok = localizedString("OKButtonText"), cancel = localizedString("CancelButtonText");
    const std::string userLabel = localizedString("Username Label"), passwordLabel = localizedString("Password Label");
    const double width = AlertLayout::contentWidthForTitles(fonts, ok, cancel, std::nullopt);
    // One width for both labels, so the two fields start at the same left edge.
    const int labelWidth = AlertLayout::loginLabelWidth(fonts, userLabel, passwordLabel);
    GtkWidget* user = makeField(false, userNameText, fonts);
    GtkWidget* password = makeField(true, passwordText, fonts);
    PromptView view = promptView(fonts, width,
                                 {{fieldRow(fonts, userLabel, user, width, labelWidth), user},
                                  {fieldRow(fonts, passwordLabel, password, width, labelWidth), password}},
                                 checkMsg, checkValue, doCheck);
    g_object_unref(probe);
    auto panel = alertPanelWithTitle(title, text, ok, cancel, std::nullopt, view.view, view.keyOrder, false);
    panel->mUserField = user;
    panel->mPasswordField = password;
    panel->mCheck = view.check;
    const long long answer = runAndClose(*this, *panel, parent);
    userNameText = panel->userName();
    passwordText = panel->password();
    if (doCheck && checkValue)
        *checkValue = panel->checked();
    return answer == 1;
}

bool AlertController::promptPassword(GtkWindow* parent, const std::string& title, const std::string& text,
                                     std::string& passwordText, const std::string& checkMsg, bool* checkValue, bool doCheck)
{
    GtkWidget* probe = g_object_ref_sink(gtk_label_new(nullptr));
    PanelFonts fonts(probe);
    const std::string ok = localizedString("OKButtonText"), cancel = localizedString("CancelButtonText");
    const std::string userLabel = localizedString("Username Label"), passwordLabel = localizedString("Password Label");
    const double width = AlertLayout::contentWidthForTitles(fonts, ok, cancel, std::nullopt);
    // Takes the user name label into account although only the password row is shown, so the field
    // sits where it does in the two-field prompt.
    const int labelWidth = AlertLayout::loginLabelWidth(fonts, userLabel, passwordLabel);
    GtkWidget* password = makeField(true, passwordText, fonts);
    PromptView view = promptView(fonts, width, {{fieldRow(fonts, passwordLabel, password, width, labelWidth), password}},
                                 checkMsg, checkValue, doCheck);
    g_object_unref(probe);
    auto panel = alertPanelWithTitle(title, text, ok, cancel, std::nullopt, view.view, view.keyOrder, false);
    panel->mPasswordField = password;
    panel->mCheck = view.check;
    const long long answer = runAndClose(*this, *panel, parent);
    // Written back after a refusal as well, so the caller must go by the return value.
    passwordText = panel->password();
    if (doCheck && checkValue)
        *checkValue = panel->checked();
    return answer == 1;
}

bool AlertController::select(GtkWindow* parent, const std::string& title, const std::string& text,
                             const std::vector<std::string>* selectList, long long* selectedIndex)
{
    // Without a list no panel appears and selectedIndex is left as it was. An empty list does show
    // the panel, and then yields an index of -1.
    if (!selectList)
        return false;
    std::vector<const char*> strings;
    for (const std::string& s : *selectList)
        strings.push_back(s.c_str());
    // GTK finds the end of the array by this null. The array only borrows the list's strings, and
    // GTK copies them when it makes the drop-down.
    strings.push_back(nullptr);
    GtkWidget* popUp = gtk_drop_down_new_from_strings(strings.data());
    gtk_widget_set_halign(popUp, GTK_ALIGN_START);
    // The builder sets its width request on the extra view. With the box in between, the request
    // lands there and the pop-up keeps its natural width.
    GtkWidget* view = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(view), popUp);
    auto panel = alertPanelWithTitle(title, text, localizedString("OKButtonText"), localizedString("CancelButtonText"),
                                     std::nullopt, view, {popUp}, false);
    panel->mPopUp = popUp;
    const long long answer = runAndClose(*this, *panel, parent);
    // Written whatever the answer. The value passed in is not read: GTK starts a drop-down on its
    // first item.
    if (selectedIndex)
        *selectedIndex = panel->selectedIndex();
    return answer == 1;
}

bool AlertController::postToInsecureFromSecure(GtkWindow* parent)
{
    // Continue (the first button) and Stop, which has the focus and answers Escape.
    auto panel = alertPanelWithTitle(localizedString("Security Warning"), localizedString("Post To Insecure"),
                                     localizedString("ContinueButton"), localizedString("StopButton"), std::nullopt,
                                     nullptr, {}, false);
    return runAndClose(*this, *panel, parent) == 1;
}

} // namespace orvane
