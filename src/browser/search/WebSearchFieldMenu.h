#pragma once
// The search field's menu and text rules: one item per installed engine (tag
// 100, the current one checked, its name the field's placeholder), the search
// plug-ins the front page offers (tag 102, below a separator of the same tag),
// a separator (tag 101) and the commands that manage and find engines. Text
// put into the field has every run of control characters turned into one
// blank (WebSearchFormatter).

#include "platform/Menu.h"
#include "platform/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

namespace WebSearchFormatter {
// The text with every run of control characters replaced by one blank.
std::string stringByReplacingControlCharacters(const std::string& text);
// Whether an edit may stand as typed; when not, `replacement` is the text to use.
bool isPartialStringValid(const std::string& partial, std::string* replacement);
} // namespace WebSearchFormatter

class WebSearchFieldMenu : public MenuTarget {
public:
    static constexpr long kEngineTag = 100;
    static constexpr long kCommandsSeparatorTag = 101;
    static constexpr long kPluginTag = 102;

    // `commandTarget` gets "installSearchPlugin:", "manageSearchEngines:" and
    // "findSearchEngines:" (the window controller).
    explicit WebSearchFieldMenu(MenuTarget* commandTarget = nullptr);
    Menu& menu() { return *mMenu; }
    void setCommandTarget(MenuTarget* target);

    // Engine records ("SearchEngineName", "SearchEngineURL"); the first one
    // becomes current.
    void setSearchEngines(const std::vector<Value>& engines);
    // Checks the engine of that name; a name without an item is ignored.
    void setCurrentSearchEngine(const std::string& name);
    std::string currentSearchEngine() const;
    std::string currentSearchURL() const;
    // Plug-in records the delegate accepts (all without one); answers whether
    // any was listed (the search button is badged then).
    using PluginFilter = std::function<bool(const Value& plugin)>;
    bool setDetectedSearchPlugins(const std::vector<Value>& plugins, const PluginFilter& accept = {});
    bool hasDetectedSearchPlugins() const;

    // Told after the current engine changed (the placeholder follows it).
    void setCurrentEngineChanged(std::function<void(const std::string&)> f) { mChanged = std::move(f); }

    // MenuTarget: "searchEngineChanged:".
    bool respondsToAction(const std::string& action) const override { return action == "searchEngineChanged:"; }
    void performAction(const std::string& action, MenuItem& sender) override;

private:
    MenuItem* checkedEngineItem() const;
    std::unique_ptr<Menu> mMenu;
    MenuTarget* mCommandTarget;
    std::function<void(const std::string&)> mChanged;
};

} // namespace orvane
