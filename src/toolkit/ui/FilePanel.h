#pragma once
// Open and save panels for one file: the desktop's own chooser (through the
// portal where one answers, else GTK's), with an optional type filter and an
// optional pop-up of choices (a save format, say). The completion runs on the
// main thread, after the panel has gone, with the chosen file or nothing.
//
// A test (or the test hooks of the whole program) can answer panels instead of
// a person: the answer hook is asked before a panel would show.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct FilePanelRequest {
    enum class Kind { Open, Save, Folder };
    Kind kind = Kind::Open;
    std::string identifier;   // names the question for the answer hook, e.g. "ImportBookmarks"
    std::string title;
    std::string acceptLabel;  // the confirming button; empty: the chooser's own
    std::string proposedName; // save panels
    std::string filterName;   // with suffixes and/or MIME types: the only files offered
    std::vector<std::string> suffixes;
    std::vector<std::string> mimeTypes;
    std::string choiceLabel;  // with choices: a pop-up in the panel, the first chosen
    std::vector<std::string> choices;
};

struct FilePanelAnswer {
    std::string path;
    std::size_t choice = 0;
};

class FilePanel {
public:
    using Completion = std::function<void(std::optional<FilePanelAnswer>)>;
    static void run(GtkWindow* parent, const FilePanelRequest& request, Completion completion);

    // Consulted before a panel shows. Answering with a value skips the panel:
    // an inner value is the chosen file, an empty inner value a cancel. Null
    // removes the hook.
    using AnswerHook = std::function<std::optional<std::optional<FilePanelAnswer>>(const FilePanelRequest&)>;
    static void setAnswerHook(AnswerHook hook);
};

} // namespace orvane
