// The toolkit's own widgets are what the windows show: each of the classes below
// must be constructed somewhere in the program outside src/toolkit. A widget
// that only its own tests build is a stand-in the user never meets. (The window
// tests of each user prove the behaviour; this check only guards against a
// widget quietly falling out of use again.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program's sources outside the toolkit, comments removed.
std::map<std::string, std::string> programSources()
{
    std::map<std::string, std::string> sources;
    const fs::path src = fs::path(ORVANE_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
            continue;
        const std::string relative = path.lexically_relative(src).string();
        if (relative.rfind("toolkit/", 0) == 0)
            continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
        sources[relative] = std::regex_replace(text.str(), comments, " ");
    }
    return sources;
}

// Where `type` is constructed: a variable or member of the type itself, a
// temporary, make_unique/make_shared/new, or a std::optional of it.
std::vector<std::string> constructionsOf(const std::string& type, const std::map<std::string, std::string>& sources)
{
    const std::string t = "\\b" + type + "\\b";
    const std::regex construction(
        "(make_unique|make_shared|optional)\\s*<\\s*(orvane::)?" + type + "\\s*>"
        "|\\bnew\\s+(orvane::)?" + type + "\\b"
        "|" + t + "\\s+[A-Za-z_]\\w*\\s*[;({=]"
        "|" + t + "\\s*[({]");
    std::vector<std::string> places;
    for (const auto& [file, text] : sources) {
        if (std::regex_search(text, construction))
            places.push_back(file);
    }
    return places;
}

struct InUse {
    const char* widget;                 // the class the rule is about
    std::vector<const char*> builtAs;   // the classes (or function) whose construction counts
};

TEST(WidgetsInUse, EveryToolkitWidgetIsBuiltByTheProgram)
{
    const std::vector<InUse> widgets = {
        {"ToolTip", {"ToolTip"}},
        {"ImageAndTextCell", {"ImageAndTextCell", "ImageAndTextCellWidget"}},
        {"TruncatingTextAndImageCell", {"TruncatingTextAndImageCell", "TruncatingTextAndImageCellWidget"}},
        {"TruncatingTextFieldCell", {"TruncatingTextFieldCell", "TruncatingTextFieldCellWidget"}},
        {"PopupMenuButton", {"PopupMenuButton"}},
        {"RolloverImageButton", {"RolloverImageButton"}},
        {"QVStackView", {"QVStackViewWidget"}},
        // The stack is a shrink-wrapping view: building one builds the other.
        {"QVShrinkWrapView", {"QVShrinkWrapView", "QVShrinkWrapViewWidget", "QVStackViewWidget"}},
        {"QVGradient", {"QVGradient"}},
        {"QVSlidingViewAnimation", {"QVSlidingViewAnimation"}},
        {"dragImageWithIcon", {"dragImageWithIcon"}},
    };
    const auto sources = programSources();
    ASSERT_GT(sources.size(), 50u) << "the program's sources were not found under " << ORVANE_SOURCE_DIR;
    for (const InUse& widget : widgets) {
        std::vector<std::string> places;
        for (const char* type : widget.builtAs) {
            auto found = constructionsOf(type, sources);
            places.insert(places.end(), found.begin(), found.end());
        }
        EXPECT_FALSE(places.empty()) << widget.widget
            << " is built nowhere outside src/toolkit: the program shows a stand-in instead of it";
    }
}

// The check itself: a name that only appears in a pointer, a reference or a
// comment is not a construction.
TEST(WidgetsInUse, OnlyConstructionsCount)
{
    struct Case {
        const char* text;
        bool constructs;
    } cases[] = {
        {"std::unique_ptr<ToolTip> m = std::make_unique<ToolTip>();", true},
        {"ToolTip mToolTip;", true},
        {"std::optional<ToolTip> mToolTip;", true},
        {"auto* t = new ToolTip();", true},
        {"takes(ToolTip{});", true},
        {"ToolTip* mToolTip = nullptr;", false},
        {"void show(ToolTip& tip);", false},
        {"int ToolTipWidth = 3;", false},
        {"   ", false},
    };
    for (const Case& c : cases) {
        const std::map<std::string, std::string> sources = {{"a.cpp", c.text}};
        EXPECT_EQ(!constructionsOf("ToolTip", sources).empty(), c.constructs) << c.text;
    }
}

} // namespace
