// The toolkit's own widgets are what the windows show: each of the classes below
// must be constructed somewhere in the program outside src/toolkit. A widget
// that only its own tests build is a stand-in the user never meets. (The window
// tests of each user prove the behaviour; this check only guards against a
// widget quietly falling out of use again.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Text without its comments (string literals are kept as they are).
std::string withoutComments(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i];
            out += text[i++];
            while (i < text.size() && text[i] != quote && text[i] != '\n') {
                if (text[i] == '\\' && i + 1 < text.size())
                    out += text[i++];
                out += text[i++];
            }
            if (i < text.size())
                out += text[i++];
        } else if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            out += ' ';
        } else {
            out += text[i++];
        }
    }
    return out;
}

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
        sources[relative] = withoutComments(text.str());
    }
    return sources;
}

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::size_t skipSpaces(const std::string& text, std::size_t at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// Whether `text` constructs `type`: a variable or member of the type itself
// (`T name;`, `T name(...)`, `T name{...}`, `T name = ...`), a temporary
// (`T(...)`, `T{...}`), make_unique/make_shared/optional of it, or new.
bool constructs(const std::string& text, const std::string& type)
{
    for (std::size_t at = text.find(type); at != std::string::npos; at = text.find(type, at + 1)) {
        const std::size_t end = at + type.size();
        if ((at > 0 && isIdentifierChar(text[at - 1])) || (end < text.size() && isIdentifierChar(text[end])))
            continue;
        // What stands before it.
        std::size_t before = at;
        if (before >= 8 && text.compare(before - 8, 8, "orvane::") == 0)
            before -= 8;
        std::size_t back = before;
        while (back > 0 && std::isspace(static_cast<unsigned char>(text[back - 1])))
            --back;
        if (back > 0 && text[back - 1] == '<') {
            std::size_t word = back - 1;
            while (word > 0 && std::isspace(static_cast<unsigned char>(text[word - 1])))
                --word;
            for (const char* maker : {"make_unique", "make_shared", "optional"}) {
                const std::size_t n = std::char_traits<char>::length(maker);
                if (word >= n && text.compare(word - n, n, maker) == 0)
                    return true;
            }
        }
        if (back >= 3 && text.compare(back - 3, 3, "new") == 0 && (back == 3 || !isIdentifierChar(text[back - 4])))
            return true;
        // What follows it.
        std::size_t next = skipSpaces(text, end);
        if (next < text.size() && (text[next] == '(' || text[next] == '{'))
            return true;
        if (next > end && next < text.size() && isIdentifierChar(text[next]) && !std::isdigit(static_cast<unsigned char>(text[next]))) {
            std::size_t name = next;
            while (name < text.size() && isIdentifierChar(text[name]))
                ++name;
            name = skipSpaces(text, name);
            if (name < text.size() && std::strchr(";({=", text[name]))
                return true;
        }
    }
    return false;
}

std::vector<std::string> constructionsOf(const std::string& type, const std::map<std::string, std::string>& sources)
{
    std::vector<std::string> places;
    for (const auto& [file, text] : sources)
        if (constructs(text, type))
            places.push_back(file);
    return places;
}

// The files that hold this text (a use that builds a widget inside the toolkit
// on the program's behalf).
std::vector<std::string> filesHolding(const std::string& needle, const std::map<std::string, std::string>& sources)
{
    std::vector<std::string> places;
    for (const auto& [file, text] : sources)
        if (text.find(needle) != std::string::npos)
            places.push_back(file);
    return places;
}

struct InUse {
    const char* widget;                 // the class the rule is about
    std::vector<const char*> builtAs;   // the classes (or function) whose construction counts
    std::vector<const char*> usedBy = {}; // texts that make the toolkit build it for the program
};

TEST(WidgetsInUse, EveryToolkitWidgetIsBuiltByTheProgram)
{
    const std::vector<InUse> widgets = {
        {"ToolTip", {"ToolTip"}},
        // Every cell of the managers' list views is one.
        {"ImageAndTextCell", {"ImageAndTextCell", "ImageAndTextCellWidget", "ExtendedListViewWidget"}},
        {"TruncatingTextAndImageCell", {"TruncatingTextAndImageCell", "TruncatingTextAndImageCellWidget"}},
        // A list view's column that names where its text is cut draws it with one.
        {"TruncatingTextFieldCell", {"TruncatingTextFieldCell", "TruncatingTextFieldCellWidget"}, {"kTruncateAtMiddle});", "kTruncateAtEnd});"}},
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
        for (const char* use : widget.usedBy) {
            auto found = filesHolding(use, sources);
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
        {"// ToolTip tip;", false},
        {"/* ToolTip tip; */ int x;", false},
    };
    for (const Case& c : cases) {
        const std::map<std::string, std::string> sources = {{"a.cpp", withoutComments(c.text)}};
        EXPECT_EQ(!constructionsOf("ToolTip", sources).empty(), c.constructs) << c.text;
    }
}

} // namespace
