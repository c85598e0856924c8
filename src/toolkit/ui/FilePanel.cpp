/*
 * Asks the user for a file or folder through a native chooser and hands the outcome to a
 * completion callback. run() turns a request into chooser settings, unless an installed hook
 * answers first, and both routes end in the same Finish object. The chooser's answer arrives later
 * in its response handler, which takes over a heap-allocated PanelContext and frees it. Until then
 * choiceChanged may use that context to keep the typed name in step with the drop-down. Finish
 * fits a save path to the choice, asks before replacing a file, remembers the folder and calls the
 * completion.
 */
#include "toolkit/ui/FilePanel.h"

#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "toolkit/FilePanelRules.h"
#include "toolkit/ui/AlertController.h"

#include <algorithm>
#include <memory>

namespace orvane {

namespace {

FilePanel::AnswerHook& answerHook()
{
    // Built on first use and kept for the life of the program, so the reference stays valid and
    // its address can serve as the first argument of performAfterDelay in run().
    static FilePanel::AnswerHook hook;
    return hook;
}

// Changes ASCII letters only and ignores the locale; bytes of other UTF-8 characters pass through
// unchanged.
std::string upper(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = g_ascii_toupper(c);
    return out;
}

// Only the first "%@" is replaced: "Replace %@?" with "a.txt" gives "Replace a.txt?". A text
// without the mark comes back as it is.
std::string filled(const std::string& key, const std::string& value)
{
    std::string text = localizedString(key);
    if (auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// The window a panel belongs to, which may go away while the panel shows.
class WeakWindow {
public:
    // A null window is allowed, and take() then returns null as it does for a destroyed one.
    explicit WeakWindow(GtkWindow* window) { g_weak_ref_init(&mRef, window); }
    ~WeakWindow() { g_weak_ref_clear(&mRef); }
    WeakWindow(const WeakWindow&) = delete;
    WeakWindow& operator=(const WeakWindow&) = delete;
    // A strong reference while it is used, or null.
    GtkWindow* take() { return static_cast<GtkWindow*>(g_weak_ref_get(&mRef)); }

private:
    GWeakRef mRef;
};

// What happens once the panel has given its answer: the name made to fit the
// choice (asking before a file the panel did not ask about is replaced), the
// folder remembered for the next panel of this kind, then the caller's completion.
struct Finish {
    // A copy, because the caller's request may be gone by the time the user answers.
    FilePanelRequest request;
    // Shared because a GWeakRef is registered by its address and cannot be copied, while Finish
    // must be movable and copyable into callbacks.
    std::shared_ptr<WeakWindow> parent;
    FilePanel::Completion completion;

    void operator()(std::optional<FilePanelAnswer> answer) const
    {
        const bool save = request.kind == FilePanelRequest::Kind::Save;
        if (answer && save && request.nameForChoice) {
            std::string fitted = FilePanelRules::fittedPath(answer->path, answer->choice, request.nameForChoice);
            // A path that fitting left alone needs no question here, since the chooser has already
            // dealt with that name. If fitting turns "page.html" into "page.txt", the second name
            // is new to the user and is checked on disk.
            if (fitted != answer->path && FileUtil::fileExists(fitted)) {
                // Holds a strong reference while the question is up, so the window cannot be freed
                // under it; null when the window has gone.
                GtkWindow* window = parent->take();
                AlertController::Identifier identifier("ReplaceExistingFile");
                int replace = AlertController::sharedController().confirmEx(
                    window, filled("ReplaceFileTitle", FileUtil::basename(fitted)),
                    filled("ReplaceFileText", FileUtil::basename(FileUtil::dirname(fitted))), localizedString("ReplaceButton"),
                    localizedString("CancelButtonText"), std::nullopt);
                if (window)
                    g_object_unref(window);
                // Any result but 1 counts as a cancel: the answer is emptied, so no folder is
                // remembered and the completion gets nothing.
                if (replace != 1)
                    answer.reset();
            }
            if (answer)
                answer->path = fitted;
        }
        if (answer && save)
            FilePanelRules::rememberChosenFile(UserDefaults::standard(), request.identifier, answer->path);
        if (completion)
            completion(std::move(answer));
    }
};

// State for one shown panel. It is the user data of both signal handlers, so it must stay alive
// until the response handler has disconnected choiceChanged.
struct PanelContext {
    Finish finish;
    bool hasChoices = false;
    // The in-process chooser's pop-up of choices, while the panel follows it.
    GtkFileChooser* dialog = nullptr;
    GtkWidget* choiceMenu = nullptr;
    gulong choiceHandler = 0;
};

std::vector<GtkWindow*> toplevelWindows()
{
    // The pointers are borrowed: g_list_model_get_item adds a reference that is dropped again at
    // once. Use the list straight away, or only to compare addresses.
    std::vector<GtkWindow*> out;
    GListModel* list = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
        out.push_back(window);
        g_object_unref(window);
    }
    return out;
}

// GTK's own chooser dialog that a native panel shows when no portal answers for
// it: made with the panel, so it is the chooser dialog that was not there before.
GtkWindow* inProcessDialog(const std::vector<GtkWindow*>& before)
{
    for (GtkWindow* window : toplevelWindows())
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && std::find(before.begin(), before.end(), window) == before.end())
            return window;
    return nullptr;
}

// The chooser shows the choices as a drop-down of their labels.
GtkWidget* choiceMenuIn(GtkWidget* widget, const std::vector<std::string>& labels)
{
    // Searches depth first and matches by content, as the drop-down has no name to look up. Labels
    // "A" and "B" match only a string list of exactly those two in that order, so a position in
    // the menu is also an index into the request's choices.
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_DROP_DOWN(child)) {
            GListModel* model = gtk_drop_down_get_model(GTK_DROP_DOWN(child));
            if (model && GTK_IS_STRING_LIST(model) && g_list_model_get_n_items(model) == labels.size()) {
                bool same = true;
                for (guint i = 0; same && i < labels.size(); ++i) {
                    const char* s = gtk_string_list_get_string(GTK_STRING_LIST(model), i);
                    same = s && labels[i] == s;
                }
                if (same)
                    return child;
            }
        }
        if (GtkWidget* found = choiceMenuIn(child, labels))
            return found;
    }
    return nullptr;
}

void choiceChanged(GtkDropDown* menu, GParamSpec*, gpointer data)
{
    auto* ctx = static_cast<PanelContext*>(data);
    guint index = gtk_drop_down_get_selected(menu);
    // Nothing is selected, so there is no choice to fit the name to.
    if (index == GTK_INVALID_LIST_POSITION)
        return;
    char* name = gtk_file_chooser_get_current_name(ctx->dialog);
    if (!name)
        return;
    std::string fitted = ctx->finish.request.nameForChoice(name, index);
    // An empty result leaves the typed name alone, and an unchanged one is not written back.
    if (!fitted.empty() && fitted != name)
        gtk_file_chooser_set_current_name(ctx->dialog, fitted.c_str());
    g_free(name);
}

} // namespace

void FilePanel::setAnswerHook(AnswerHook hook) { answerHook() = std::move(hook); }

void FilePanel::run(GtkWindow* parent, const FilePanelRequest& asked, Completion completion)
{
    bool save = asked.kind == FilePanelRequest::Kind::Save;
    FilePanelRequest request = asked;
    // Filled in before the hook is asked, so the hook sees the same folder the panel would open
    // in. A folder set by the caller is kept.
    if (save && request.folder.empty())
        request.folder = FilePanelRules::startingFolder(UserDefaults::standard(), request.identifier);
    // Finish takes its own copy of the request; the local one is still needed below, after finish
    // has been moved from.
    Finish finish{request, std::make_shared<WeakWindow>(parent), std::move(completion)};
    if (auto& hook = answerHook()) {
        // Two levels of optional: an empty outer value means the hook declines and the panel
        // shows, while an empty inner value is a cancel and still goes through Finish.
        if (auto answer = hook(request)) {
            // Answered later, from the main loop, as a panel would be.
            RunLoop::performAfterDelay(&hook, 0.0, [finish = std::move(finish), answer = *answer]() { finish(answer); });
            return;
        }
    }
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
        : request.kind == FilePanelRequest::Kind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
    // Must be taken before the panel is made; afterwards its dialog would count as an old window
    // and inProcessDialog would miss it.
    std::vector<GtkWindow*> windowsBefore = toplevelWindows();
    GtkFileChooserNative* panel = gtk_file_chooser_native_new(
        request.title.c_str(), parent, action,
        request.acceptLabel.empty() ? nullptr : request.acceptLabel.c_str(), nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
    if (save && !request.folder.empty()) {
        GFile* folder = g_file_new_for_path(request.folder.c_str());
        gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
        g_object_unref(folder);
    }
    if (save && !request.proposedName.empty())
        gtk_file_chooser_set_current_name(chooser, request.proposedName.c_str());
    if (!request.suffixes.empty() || !request.mimeTypes.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filterName.c_str());
        // Each suffix goes in as given and in capitals, so "html" also adds "HTML".
        for (const auto& suffix : request.suffixes) {
            gtk_file_filter_add_suffix(filter, suffix.c_str());
            gtk_file_filter_add_suffix(filter, upper(suffix).c_str());
        }
        for (const auto& type : request.mimeTypes)
            gtk_file_filter_add_mime_type(filter, type.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
        // The chooser keeps its own reference to the filter.
        g_object_unref(filter);
    }
    auto* context = new PanelContext{std::move(finish), !request.choices.empty()};
    if (context->hasChoices) {
        // Each choice's id is its index in decimal ("0", "1", "2"), which the response handler
        // parses back into a number.
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < request.choices.size(); ++i)
            ids.push_back(std::to_string(i));
        // Pointers are collected only once ids is complete, because a growing vector moves its
        // strings and would leave earlier c_str() pointers dangling. Both arrays must end in null.
        std::vector<const char*> idPtrs, labelPtrs;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            idPtrs.push_back(ids[i].c_str());
            labelPtrs.push_back(request.choices[i].c_str());
        }
        idPtrs.push_back(nullptr);
        labelPtrs.push_back(nullptr);
        gtk_file_chooser_add_choice(chooser, "choice", request.choiceLabel.c_str(), idPtrs.data(), labelPtrs.data());
        gtk_file_chooser_set_choice(chooser, "choice", "0");
    }
    auto onResponse = +[](GtkNativeDialog* dialog, int response, gpointer user) {
        // Takes ownership, so the context is freed on every way out of this handler.
        std::unique_ptr<PanelContext> ctx(static_cast<PanelContext*>(user));
        // The menu may outlive the context, so choiceChanged has to be disconnected before the
        // context is freed.
        if (ctx->choiceHandler)
            g_signal_handler_disconnect(ctx->choiceMenu, ctx->choiceHandler);
        std::optional<FilePanelAnswer> answer;
        if (response == GTK_RESPONSE_ACCEPT) {
            GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
            // Null for a location without a local path; the answer then stays empty and counts as
            // a cancel.
            char* path = file ? g_file_get_path(file) : nullptr;
            if (path) {
                answer = FilePanelAnswer{path, 0};
                if (ctx->hasChoices)
                    if (const char* choice = gtk_file_chooser_get_choice(GTK_FILE_CHOOSER(dialog), "choice"))
                        answer->choice = std::size_t(g_ascii_strtoull(choice, nullptr, 10));
            }
            g_free(path);
            if (file)
                g_object_unref(file);
        }
        // Releases the panel before Finish runs, so a replace question or the completion does not
        // run with the panel still held.
        g_object_unref(dialog);
        ctx->finish(std::move(answer));
    };
    g_signal_connect(panel, "response", G_CALLBACK(onResponse), context);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
    // GTK's own chooser (no portal) can change its name while it shows: the name
    // follows the pop-up of choices.
    if (save && context->hasChoices && request.nameForChoice) {
        GtkWindow* dialog = inProcessDialog(windowsBefore);
        // A dialog that is not visible is not the chooser the user sees, so its menu is not
        // followed and the name is fitted in Finish instead.
        if (dialog && gtk_widget_get_visible(GTK_WIDGET(dialog))) {
            if (GtkWidget* menu = choiceMenuIn(GTK_WIDGET(dialog), request.choices)) {
                context->dialog = GTK_FILE_CHOOSER(dialog);
                context->choiceMenu = menu;
                context->choiceHandler = g_signal_connect(menu, "notify::selected", G_CALLBACK(choiceChanged), context);
            }
        }
    }
}

} // namespace orvane
