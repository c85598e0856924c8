/*
 * Runs a tab's text search from a bar that is built on first show and then kept until the
 * controller goes. The buttons and keys lead to doFindForwards or findAll, which put the text on
 * the find pasteboard, ask the page and turn its answer into a FindBarStatus for setStatus to
 * display. Typing reaches findAll through a delayed request. Both searches use mSearching to avoid
 * overlapping and mAlive to learn whether the controller still exists when the page has answered.
 */
#include "browser/bars/ui/FindBarController.h"

#include "location/ui/SiteIconTextures.h"
#include "toolkit/ui/RolloverImageButton.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "web/view/ui/QVBrowserView.h"

namespace orvane {

namespace {

constexpr const char* kFindPasteboardName = "find";
constexpr double kTypingDelay = 0.15; // seconds after the last key before matches are counted

} // namespace

// The finder may be null, so it is tested before use. The content host is kept by reference and
// must outlive the controller, whose destructor may still call it.
FindBarController::FindBarController(TransientBarHost& content, QVBrowserView* finder) : mContent(content), mFinder(finder) {}

FindBarController::~FindBarController()
{
    *mAlive = false;
    // Delayed requests capture a plain this, so they have to be cancelled before the members go.
    RunLoop::cancelPreviousPerformRequests(this);
    if (mFindBar)
        mContent.removeTransientBar(mFindBar.get(), false);
}

void FindBarController::putStringOnFindPasteboard(const std::string& text)
{
    auto board = Pasteboard::pasteboardWithName(kFindPasteboardName);
    board->declareTypes({kPasteboardTypeString}, nullptr);
    board->setString(text, kPasteboardTypeString);
}

std::string FindBarController::findPasteboardString()
{
    // A pasteboard without a string reads as empty text.
    return Pasteboard::pasteboardWithName(kFindPasteboardName)->stringForType(kPasteboardTypeString).value_or("");
}

// Builds the widgets in the order in which they stand in the bar and connects them to this
// controller. Until it has run, the widget members are null, which is why searchText,
// caseSensitive and setStatus test them.
void FindBarController::lazyLoad()
{
    mFindBar = std::make_unique<TransientBar>("find-bar");
    GtkWidget* bar = mFindBar->widget();

    mCloseButton = TransientBar::newCloseButton();
    mCloseBox = mCloseButton->widget();
    gtk_widget_set_tooltip_text(mCloseBox, localizedString("CloseFindBarTitle").c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(mCloseBox), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   localizedString("CloseFindBarTitle").c_str(), -1);
    gtk_widget_set_valign(mCloseBox, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(bar), mCloseBox);

    mSearchField = gtk_entry_new();
    gtk_widget_set_size_request(mSearchField, 220, -1);
    gtk_entry_set_input_purpose(GTK_ENTRY(mSearchField), GTK_INPUT_PURPOSE_FREE_FORM);
    gtk_box_append(GTK_BOX(bar), mSearchField);

    GtkWidget* steps = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(steps, "linked");
    GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic");
    GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic");
    gtk_widget_set_tooltip_text(previous, localizedString("FindBarPrevious").c_str());
    gtk_widget_set_tooltip_text(next, localizedString("FindBarNext").c_str());
    gtk_box_append(GTK_BOX(steps), previous);
    gtk_box_append(GTK_BOX(steps), next);
    gtk_box_append(GTK_BOX(bar), steps);

    mMatchCase = gtk_check_button_new_with_label(localizedString("FindBarMatchCase").c_str());
    gtk_box_append(GTK_BOX(bar), mMatchCase);
    mFindAll = gtk_button_new_with_label(localizedString("FindBarFindAll").c_str());
    gtk_box_append(GTK_BOX(bar), mFindAll);

    mStatusText = gtk_label_new("");
    gtk_widget_add_css_class(mStatusText, "find-status");
    gtk_label_set_xalign(GTK_LABEL(mStatusText), 0);
    gtk_widget_set_hexpand(mStatusText, TRUE);
    gtk_box_append(GTK_BOX(bar), mStatusText);
    mFindBar->setLastKeySubview(mFindAll);

    g_signal_connect(mCloseBox, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<FindBarController*>(self)->hideFindBar();
    }), this);
    g_signal_connect(previous, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<FindBarController*>(self)->findPrevious();
    }), this);
    g_signal_connect(next, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<FindBarController*>(self)->findNext();
    }), this);
    g_signal_connect(mMatchCase, "toggled", G_CALLBACK(+[](GtkCheckButton*, gpointer self) {
        static_cast<FindBarController*>(self)->toggleCaseSensitivity();
    }), this);
    g_signal_connect(mFindAll, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<FindBarController*>(self)->findAll();
    }), this);
    // Plain Return arrives here: the key handler below lets it pass and the entry then emits
    // activate.
    g_signal_connect(mSearchField, "activate", G_CALLBACK(+[](GtkEntry*, gpointer self) {
        static_cast<FindBarController*>(self)->findNext();
    }), this);
    g_signal_connect(mSearchField, "changed", G_CALLBACK(+[](GtkEditable*, gpointer self) {
        static_cast<FindBarController*>(self)->textChanged();
    }), this);
    // Escape closes the bar and Shift-Return searches backwards, before the field sees them.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                                         gpointer self) -> gboolean {
        auto* c = static_cast<FindBarController*>(self);
        // Only these four modifiers count, so Caps Lock does not keep a key from matching. The
        // comparisons are exact: Ctrl-Shift-Return goes on to the field.
        GdkModifierType mods = GdkModifierType(state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK));
        if (keyval == GDK_KEY_Escape && mods == 0) {
            c->hideFindBar();
            return TRUE;
        }
        if ((keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter) && mods == GDK_SHIFT_MASK) {
            c->findPrevious();
            return TRUE;
        }
        return FALSE;
    }), this);
    // The field takes ownership of the key controller, so there is nothing to release here.
    gtk_widget_add_controller(mSearchField, keys);
}

// The bar object survives hiding, so its existence alone does not mean it is shown; having a
// parent does.
bool FindBarController::isShown() const { return mFindBar && gtk_widget_get_parent(mFindBar->widget()) != nullptr; }

std::string FindBarController::searchText() const
{
    return mSearchField ? gtk_editable_get_text(GTK_EDITABLE(mSearchField)) : "";
}

bool FindBarController::caseSensitive() const
{
    return mMatchCase && gtk_check_button_get_active(GTK_CHECK_BUTTON(mMatchCase));
}

void FindBarController::showFindBar()
{
    if (!mFindBar)
        lazyLoad();
    if (!mFindBar) {
        Log::warning("Error, couldn't load find bar. Find won't work");
        return;
    }
    setStatus({});
    // Setting the text emits "changed" at once. The flag makes textChanged ignore it, so that
    // opening the bar does not schedule a count as typing would.
    mSettingText = true;
    gtk_editable_set_text(GTK_EDITABLE(mSearchField), findPasteboardString().c_str());
    mSettingText = false;
    mContent.showTransientBar(mFindBar.get(), 1);
    gtk_widget_grab_focus(mSearchField);
    // The whole text is selected (-1 stands for its end), so the first key typed replaces it.
    gtk_editable_select_region(GTK_EDITABLE(mSearchField), 0, -1);
}

void FindBarController::hideFindBar()
{
    // Drops a pending typing count and postponed searches, which could otherwise highlight matches
    // again after the bar has closed.
    RunLoop::cancelPreviousPerformRequests(this);
    if (mFinder)
        mFinder->clearFindHighlights();
    if (mFindBar)
        mContent.removeTransientBar(mFindBar.get(), true);
}

// Records the status even while there is no label, then passes the failure on, so that label,
// field and mFailed agree. A success must remove the "failed" class, since it stays on a widget
// until taken off.
void FindBarController::setStatus(const FindBarStatus& status)
{
    mStatus = status;
    if (mStatusText) {
        gtk_label_set_text(GTK_LABEL(mStatusText), status.text.c_str());
        if (status.failed)
            gtk_widget_add_css_class(mStatusText, "failed");
        else
            gtk_widget_remove_css_class(mStatusText, "failed");
    }
    setSearchFailed(status.failed);
}

void FindBarController::setSearchFailed(bool failed)
{
    mFailed = failed;
    if (!mSearchField)
        return;
    if (failed)
        gtk_widget_add_css_class(mSearchField, "failed");
    else
        gtk_widget_remove_css_class(mSearchField, "failed");
}

// Searches with the field's present text and shows the result. Empty text clears highlights and
// status instead. The page answers before the call returns, but events run during that wait and
// can enter this method again.
void FindBarController::doFindForwards(bool forwards)
{
    std::string text = searchText();
    if (text.empty()) {
        if (mFinder)
            mFinder->clearFindHighlights();
        setStatus(FindBarStatus::forEmptyText());
        return;
    }
    if (!mFinder)
        return;
    // A key handled during that wait ends up here. The retry reads the field afresh, so it looks
    // for the text as it stands then, and it postpones itself again while the flag is still set.
    if (mSearching) {
        // One search at a time: this one runs once the page answered the last.
        RunLoop::performAfterDelay(this, 0.05, [this, forwards] { doFindForwards(forwards); }, forwards ? "next" : "previous");
        return;
    }
    putStringOnFindPasteboard(text);
    // This search takes the place of the count that typing scheduled; left pending, the count
    // would soon overwrite the status.
    RunLoop::cancelPreviousPerformRequests(this, "typing");
    // The local weak pointer can be read even after the controller is destroyed, and it expires
    // then because mAlive holds the only strong reference. Once it has expired no member may be
    // touched, mSearching included.
    std::weak_ptr<bool> alive = mAlive;
    mSearching = true;
    bool found = mFinder->findInPageWithPattern(text, caseSensitive(), true, !forwards);
    // The wait let events run: the tab may have closed meanwhile.
    if (alive.expired())
        return;
    mSearching = false;
    setStatus(FindBarStatus::forFind(found, found && mFinder->lastFindWrapped()));
}

void FindBarController::findNext()
{
    // The controller may be gone when doFindForwards returns, so this method needs a check of its
    // own.
    std::weak_ptr<bool> alive = mAlive;
    doFindForwards(true);
    // While the user types, the focus is on the text widget inside the entry, not on the entry
    // itself, hence the ancestor test. Grabbing the focus again on each Return could select the
    // whole text.
    if (!alive.expired() && mSearchField && !gtk_widget_has_focus(mSearchField) &&
        !(gtk_root_get_focus(gtk_widget_get_root(mSearchField)) &&
          gtk_widget_is_ancestor(gtk_root_get_focus(gtk_widget_get_root(mSearchField)), mSearchField)))
        gtk_widget_grab_focus(mSearchField);
}

void FindBarController::findPrevious() { doFindForwards(false); }

// Searches at once with the new setting; unlike findNext it leaves the focus where it is.
void FindBarController::toggleCaseSensitivity() { doFindForwards(true); }

void FindBarController::findAll()
{
    std::string text = searchText();
    // doFindForwards deals with both cases: empty text clears the old result, and a missing finder
    // ends the search.
    if (text.empty() || !mFinder) {
        doFindForwards(true);
        return;
    }
    if (mSearching) {
        RunLoop::performAfterDelay(this, 0.05, [this] { findAll(); }, "all");
        return;
    }
    putStringOnFindPasteboard(text);
    std::weak_ptr<bool> alive = mAlive;
    // The same protocol as in doFindForwards: flag up, wait for the page, test alive, and only
    // then touch members.
    mSearching = true;
    std::uint64_t count = mFinder->findAllInPageWithPattern(text, caseSensitive());
    if (alive.expired())
        return;
    mSearching = false;
    setStatus(FindBarStatus::forFindAll(count));
}

void FindBarController::textChanged()
{
    if (mSettingText)
        return;
    if (mFinder)
        mFinder->clearFindHighlights();
    // The old result does not apply to the edited text, so its status goes at once, before the new
    // count.
    setStatus({});
    // Once typing pauses, every match is highlighted and counted.
    RunLoop::cancelPreviousPerformRequests(this, "typing");
    // Each key restarts the wait: keys at 0, 0.10 and 0.20 s lead to one count at 0.35 s. An
    // emptied field schedules nothing.
    if (!searchText().empty())
        RunLoop::performAfterDelay(this, kTypingDelay, [this] { findAllAfterTyping(); }, "typing");
}

void FindBarController::findAllAfterTyping()
{
    if (isShown() && !searchText().empty())
        findAll();
}

} // namespace orvane
