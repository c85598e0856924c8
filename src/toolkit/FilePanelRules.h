#pragma once
// The decisions of the shared file panel that need no window: which folder a save
// panel opens in, and the name an answer is written under when the panel's name
// must fit the choice made in it (a save format's extension, say).

#include <cstddef>
#include <functional>
#include <string>

namespace orvane {

class UserDefaults;

class FilePanelRules {
public:
    // The folder a panel of this kind of file (its identifier) opens in: the one
    // last used for that kind while it still exists, else the user's documents
    // folder when there is one, else the home folder.
    static std::string startingFolder(UserDefaults& defaults, const std::string& kind);
    // Remembers the folder holding the file chosen for that kind.
    static void rememberChosenFile(UserDefaults& defaults, const std::string& kind, const std::string& path);

    using NameForChoice = std::function<std::string(const std::string& name, std::size_t choice)>;
    // The chosen path with its file name made to fit the choice (unchanged when
    // it already fits).
    static std::string fittedPath(const std::string& path, std::size_t choice, const NameForChoice& nameForChoice);
};

} // namespace orvane
