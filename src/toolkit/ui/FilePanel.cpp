#include "toolkit/ui/FilePanel.h"

#include "platform/RunLoop.h"

namespace orvane {

namespace {

FilePanel::AnswerHook& answerHook()
{
    static FilePanel::AnswerHook hook;
    return hook;
}

std::string upper(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = g_ascii_toupper(c);
    return out;
}

struct PanelContext {
    FilePanel::Completion completion;
    bool hasChoices = false;
};

} // namespace

void FilePanel::setAnswerHook(AnswerHook hook) { answerHook() = std::move(hook); }

void FilePanel::run(GtkWindow* parent, const FilePanelRequest& request, Completion completion)
{
    if (auto& hook = answerHook()) {
        if (auto answer = hook(request)) {
            // Answered later, from the main loop, as a panel would be.
            RunLoop::performAfterDelay(&hook, 0.0, [completion = std::move(completion), answer = *answer]() {
                if (completion)
                    completion(answer);
            });
            return;
        }
    }
    bool save = request.kind == FilePanelRequest::Kind::Save;
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
        : request.kind == FilePanelRequest::Kind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* panel = gtk_file_chooser_native_new(
        request.title.c_str(), parent, action,
        request.acceptLabel.empty() ? nullptr : request.acceptLabel.c_str(), nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
    if (save && !request.proposedName.empty())
        gtk_file_chooser_set_current_name(chooser, request.proposedName.c_str());
    if (!request.suffixes.empty() || !request.mimeTypes.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filterName.c_str());
        for (const auto& suffix : request.suffixes) {
            gtk_file_filter_add_suffix(filter, suffix.c_str());
            gtk_file_filter_add_suffix(filter, upper(suffix).c_str());
        }
        for (const auto& type : request.mimeTypes)
            gtk_file_filter_add_mime_type(filter, type.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
        g_object_unref(filter);
    }
    auto* context = new PanelContext{std::move(completion), !request.choices.empty()};
    if (context->hasChoices) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < request.choices.size(); ++i)
            ids.push_back(std::to_string(i));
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
        std::unique_ptr<PanelContext> ctx(static_cast<PanelContext*>(user));
        std::optional<FilePanelAnswer> answer;
        if (response == GTK_RESPONSE_ACCEPT) {
            GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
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
        g_object_unref(dialog);
        if (ctx->completion)
            ctx->completion(std::move(answer));
    };
    g_signal_connect(panel, "response", G_CALLBACK(onResponse), context);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
}

} // namespace orvane
