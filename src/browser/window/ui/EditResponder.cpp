/*
 * Finds the part of a browser window that an edit command belongs to, reports what that part can
 * do now and carries the command out there. findResponder tries the focus in a fixed order: a text
 * widget, the bookmark outline, the page, and failing these the window. state() turns its answer
 * into flags for the validation rules; perform() puts those flags through the rules first and then
 * sends the command to a responder of the same kind. No result is kept between calls, so focus,
 * selection and clipboard are read afresh each time.
 */
#include "browser/window/ui/EditResponder.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkViewRules.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "platform/Pasteboard.h"
#include "platform/UndoManager.h"
#include "platform/ui/PasteboardBridge.h"
#include "toolkit/ExtendedOutlineView.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "web/view/ui/QVBrowserView.h"

#include <gtk/gtk.h>

#include <cstring>

namespace orvane {

namespace {

using Kind = EditResponderState::Kind;

// The container itself is compared separately, because GTK doesn't count a widget as its own
// ancestor. A null on either side gives false.
bool isInside(GtkWidget* w, GtkWidget* container)
{
    return w && container && (w == container || gtk_widget_is_ancestor(w, container));
}

// The focused widget that edits text: a GtkText (the entry's own text) or a text view.
GtkWidget* focusedTextWidget(GtkWidget* focus)
{
    if (!focus)
        return nullptr;
    if (GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus))
        return focus;
    // Entries hand their editing to an inner widget, and it is that widget which has the clipboard
    // and undo actions. The loop follows the delegates to the last one: a GtkSearchEntry, for
    // example, leads to its GtkText. If the chain ends in something else, there is no text widget.
    if (GTK_IS_EDITABLE(focus)) {
        GtkEditable* e = GTK_EDITABLE(focus);
        while (GtkEditable* d = gtk_editable_get_delegate(e))
            e = d;
        return GTK_IS_TEXT(e) ? GTK_WIDGET(e) : nullptr;
    }
    return nullptr;
}

// Text copied inside this program can be offered as a string type, text from other programs as a
// MIME type, and either will do. Only the list of formats is looked at; the content isn't fetched.
bool formatsHaveText(GdkContentFormats* f)
{
    return f && (gdk_content_formats_contain_gtype(f, G_TYPE_STRING) ||
                 gdk_content_formats_contain_mime_type(f, "text/plain;charset=utf-8") ||
                 gdk_content_formats_contain_mime_type(f, "text/plain"));
}

// `kind` tells which pointer is set: `text`, `page` or `manager`, and none of them for Window.
// They are borrowed and good only for the current call, since focus and tabs can change
// afterwards.
struct Responder {
    Kind kind = Kind::Window;
    GtkWidget* text = nullptr;
    QVBrowserView* page = nullptr;
    BookmarkViewController* manager = nullptr;
    GtkWidget* focus = nullptr;
};

Responder findResponder(BrowserWindowController& c)
{
    Responder r;
    // A window not yet loaded or already closing answers as Window with no focus, before its GTK
    // window is asked for.
    if (!c.isWindowLoaded() || c.isClosing())
        return r;
    r.focus = gtk_root_get_focus(GTK_ROOT(c.window()));
    // Text comes first because a text widget may sit inside the outline or the page's widget.
    // Tested later, Cut while editing in a row would act on the bookmark and not on the letters.
    if ((r.text = focusedTextWidget(r.focus))) {
        r.kind = Kind::TextField;
        return r;
    }
    BrowserWindowCommands* commands = c.commands();
    if (commands && commands->bookmarkManagerIsVisible()) {
        BookmarkViewController* manager = commands->bookmarkViewControllerForCurrentTab();
        // While the history is shown, the outline is not taken as the responder, and the search
        // goes on to the page and the window.
        if (manager && !manager->historyShown() && manager->bookmarksOutline() &&
            isInside(r.focus, manager->bookmarksOutline()->widget())) {
            r.kind = Kind::BookmarkOutline;
            r.manager = manager;
            return r;
        }
    }
    if (QVBrowserView* view = c.activeBrowserView(); view && isInside(r.focus, view->widget())) {
        r.kind = Kind::Page;
        r.page = view;
    }
    return r;
}

void windowUndoState(BrowserWindowController& c, EditResponderState& e)
{
    if (UndoManager* undo = c.windowWillReturnUndoManager()) {
        e.canUndo = undo->canUndo();
        e.canRedo = undo->canRedo();
    }
}

} // namespace

// Fills in only the flags that matter for the kind found; the others keep their defaults.
EditResponderState EditResponder::state(BrowserWindowController& c)
{
    EditResponderState e;
    Responder r = findResponder(c);
    e.kind = r.kind;
    switch (r.kind) {
    case Kind::TextField:
        e.clipboardHasText = formatsHaveText(gdk_clipboard_get_formats(gtk_widget_get_clipboard(r.text)));
        if (GTK_IS_TEXT_VIEW(r.text)) {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(r.text));
            e.editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(r.text));
            e.hasSelection = gtk_text_buffer_get_has_selection(buffer);
            e.hasText = gtk_text_buffer_get_char_count(buffer) > 0;
            e.canUndo = e.editable && gtk_text_buffer_get_can_undo(buffer);
            e.canRedo = e.editable && gtk_text_buffer_get_can_redo(buffer);
        } else {
            GtkEditable* editable = GTK_EDITABLE(r.text);
            e.editable = gtk_editable_get_editable(editable);
            e.hasSelection = gtk_editable_get_selection_bounds(editable, nullptr, nullptr);
            const char* text = gtk_editable_get_text(editable);
            e.hasText = text && *text;
            // GTK keeps an entry's undo history to itself: the field's own
            // actions answer (or beep) when there is nothing to undo.
            e.canUndo = e.canRedo = e.editable && gtk_editable_get_enable_undo(editable);
        }
        break;
    case Kind::Page:
        e.canCut = r.page->canCut();
        e.canCopy = r.page->canCopy();
        e.canPaste = r.page->canPaste();
        e.canUndo = r.page->canUndo();
        e.canRedo = r.page->canRedo();
        break;
    case Kind::BookmarkOutline: {
        ExtendedListViewWidget* list = r.manager->bookmarksOutline();
        ExtendedOutlineView* outline = list->outline();
        e.hasRows = r.manager->outlineRowCount() > 0;
        e.hasSelectedRows = r.manager->haveSelectedRow();
        // The closure holds a bare pointer to the outline, so the state is meant to be used at
        // once and not stored.
        e.delegateAnswers = [outline](const std::string& a) { return outline->validateMenuItem(a); };
        // Our own bookmarks or links copied here, or what another program
        // offers as links or text (read when pasting).
        GdkContentFormats* formats = gdk_clipboard_get_formats(gtk_widget_get_clipboard(list->widget()));
        e.pasteboardCanPaste =
            BookmarkViewRules::canPasteFromPasteboard(*Pasteboard::generalPasteboard()) ||
            (formats && (gdk_content_formats_contain_mime_type(formats, PasteboardBridge::kItemsMimeType) ||
                         gdk_content_formats_contain_mime_type(formats, PasteboardBridge::kURIListMimeType) ||
                         formatsHaveText(formats)));
        windowUndoState(c, e);
        break;
    }
    case Kind::Window:
        windowUndoState(c, e);
        break;
    }
    return e;
}

// Returns false when the rules refuse the command or nobody takes it. The responder is looked up a
// second time, and a different kind ends the matter, because the flags just checked would then
// describe another responder.
bool EditResponder::perform(BrowserWindowController& c, const std::string& a)
{
    EditResponderState e = state(c);
    if (!WindowCommandRules::validateEditAction(e, a))
        return false;
    Responder r = findResponder(c);
    if (r.kind != e.kind)
        return false;
    switch (r.kind) {
    case Kind::TextField: {
        // GtkText and GtkTextView use the same action names, so one table serves both. The result
        // tells whether the widget has the action, not whether it changed any text.
        static const std::pair<const char*, const char*> actions[] = {
            {"cut:", "clipboard.cut"},        {"copy:", "clipboard.copy"},
            {"paste:", "clipboard.paste"},    {"delete:", "selection.delete"},
            {"selectAll:", "selection.select-all"}, {"undo:", "text.undo"},
            {"redo:", "text.redo"}};
        for (const auto& [command, action] : actions)
            if (a == command)
                return gtk_widget_activate_action(r.text, action, nullptr);
        return false;
    }
    case Kind::Page:
        if (a == "cut:")
            r.page->cut();
        else if (a == "copy:")
            r.page->copy();
        else if (a == "paste:")
            r.page->paste();
        else if (a == "delete:")
            r.page->deleteSelection();
        else if (a == "selectAll:")
            r.page->selectAll();
        else if (a == "undo:")
            r.page->undo();
        else if (a == "redo:")
            r.page->redo();
        return true;
    case Kind::BookmarkOutline:
        if (a == "selectAll:") {
            r.manager->bookmarksOutline()->showAllRows(); // every row, not only the first ones shown
            // The action is looked up from the focused widget towards its ancestors. findResponder
            // has made sure that the focus lies inside the outline, so the list is found on the
            // way.
            return gtk_widget_activate_action(r.focus, "list.select-all", nullptr);
        }
        // The outline's undo belongs to the window's undo manager, the same one its flags were
        // read from, so these two leave the switch for the code below.
        if (a == "undo:" || a == "redo:")
            break;
        {
            // The delegate expects a menu item as the sender, and a command arriving here has only
            // its name, so a temporary item carries it for the length of the call.
            MenuItem sender;
            sender.setAction(a);
            r.manager->bookmarksOutline()->outline()->performAction(a, sender);
        }
        return true;
    case Kind::Window:
        break;
    }
    // Reached for the window and for the outline's undo and redo. The plain `else` relies on the
    // rules letting only "undo:" and "redo:" through for the window.
    if (UndoManager* undo = c.windowWillReturnUndoManager()) {
        if (a == "undo:")
            undo->undo();
        else
            undo->redo();
        return true;
    }
    return false;
}

} // namespace orvane
