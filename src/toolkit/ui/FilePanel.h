#pragma once
// Open and save panels for one file: the desktop's own chooser (through the
// portal where one answers, else GTK's), with an optional type filter and an
// optional pop-up of choices (a save format, say). The completion runs on the
// main thread, after the panel has gone, with the chosen file or nothing.
//
// A save panel opens in the folder last used for its kind of file (its
// identifier), else in the user's documents or home folder.
//
// A test (or the test hooks of the whole program) can answer panels instead of
// a person: the answer hook is asked before a panel would show.

#include <gtk/gtk.h>

#include <cstddef>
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
    // Save panels with choices: the file name that fits a choice (a format's
    // extension, say). The panel's name follows the pop-up while it is open, so
    // that the chooser's own question before replacing a file is about the file
    // that will be written. A chooser that cannot change its name while open (the
    // desktop portal's) answers a name that may not fit: that name is fitted
    // afterwards, and the user is asked before an existing file of the fitted
    // name is replaced. The answer's path is always the fitted one.
    std::function<std::string(const std::string& name, std::size_t choice)> nameForChoice;
    // Save panels: the folder the panel opens in. Empty when asked for; the panel
    // fills it in (the hook sees the folder the panel would open in).
    std::string folder;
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
