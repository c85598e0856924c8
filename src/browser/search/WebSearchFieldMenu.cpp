/*
 * Keeps one menu whose items are told apart by tag: engines on top, then the offered plug-ins,
 * then the tagged separator and the commands. The menu itself holds the state: the current engine
 * is the checked item, its name the title and its URL the represented value, so the getters read
 * the items back. Refilling a group first removes the items of its tag and leaves the others
 * alone. A chosen engine comes back through performAction to setCurrentSearchEngine, while plug-in
 * and command items go to the command target.
 */
#include "browser/search/WebSearchFieldMenu.h"

#include "location/SearchEngineManager.h"
#include "platform/Localization.h"
#include "toolkit/MenuExtras.h"
#include "toolkit/StringExtras.h"

namespace orvane {

namespace WebSearchFormatter {

std::string stringByReplacingControlCharacters(const std::string& text)
{
    return stringByCollapsingControlCharacterRuns(text);
}

// `replacement` is written only when the answer is false, and may be null when just the answer
// matters.
bool isPartialStringValid(const std::string& partial, std::string* replacement)
{
    std::string cleaned = stringByReplacingControlCharacters(partial);
    if (cleaned == partial)
        return true;
    if (replacement)
        *replacement = std::move(cleaned);
    return false;
}

} // namespace WebSearchFormatter

WebSearchFieldMenu::WebSearchFieldMenu(MenuTarget* commandTarget)
    : mMenu(std::make_unique<Menu>("Search Menu"))
    , mCommandTarget(commandTarget)
{
    // This tag marks the spot before which setDetectedSearchPlugins inserts, so the separator has
    // to stay in the menu.
    mMenu->addItem(MenuItem::separatorItem()).setTag(kCommandsSeparatorTag);
    MenuItem& manage = mMenu->addItem(localizedString("ManageSearchEnginesMenuItem"), "manageSearchEngines:");
    manage.setKeyEquivalentModifierMask(0);
    MenuItem& find = mMenu->addItem(localizedString("FindSearchEnginesMenuItem"), "findSearchEngines:");
    find.setKeyEquivalentModifierMask(0);
    setCommandTarget(commandTarget);
}

void WebSearchFieldMenu::setCommandTarget(MenuTarget* target)
{
    mCommandTarget = target;
    // Engine items keep this object as their target, or their choice would never reach
    // performAction.
    for (const auto& item : mMenu->items())
        if (item->tag() != kEngineTag && !item->isSeparatorItem())
            item->setTarget(target);
}

MenuItem* WebSearchFieldMenu::checkedEngineItem() const
{
    for (const auto& item : mMenu->items())
        if (item->tag() == kEngineTag && item->state() == ControlState::On)
            return item.get();
    return nullptr;
}

void WebSearchFieldMenu::setSearchEngines(const std::vector<Value>& engines)
{
    MenuExtras::removeAllItemsWithTag(*mMenu, kEngineTag);
    int index = 0;
    for (const Value& engine : engines) {
        auto item = std::make_unique<MenuItem>(engine.get(kWebSearchEngineNameKey).asString(), "searchEngineChanged:");
        item->setKeyEquivalentModifierMask(0);
        item->setTag(kEngineTag);
        item->setTarget(this);
        item->setRepresentedValue(engine.get(kWebSearchEngineURLKey));
        mMenu->insertItem(std::move(item), index++);
    }
    // The removal above took the check mark along, so an engine has to be checked again. With an
    // empty list none is checked and mChanged is not called.
    if (!engines.empty())
        setCurrentSearchEngine(engines.front().get(kWebSearchEngineNameKey).asString());
}

void WebSearchFieldMenu::setCurrentSearchEngine(const std::string& name)
{
    MenuItem* chosen = nullptr;
    // The loop runs to the end, so of several engines with the same title the last one is checked.
    for (const auto& item : mMenu->items())
        if (item->tag() == kEngineTag && item->title() == name)
            chosen = item.get();
    if (!chosen)
        return;
    // Unchecking comes first: if the chosen engine is already the current one, the other order
    // would leave it unchecked.
    if (MenuItem* old = checkedEngineItem())
        old->setState(ControlState::Off);
    chosen->setState(ControlState::On);
    if (mChanged)
        mChanged(name);
}

std::string WebSearchFieldMenu::currentSearchEngine() const
{
    MenuItem* item = checkedEngineItem();
    return item ? item->title() : std::string();
}

std::string WebSearchFieldMenu::currentSearchURL() const
{
    MenuItem* item = checkedEngineItem();
    return item && item->representedValue().isString() ? item->representedValue().asString() : std::string();
}

void WebSearchFieldMenu::performAction(const std::string& action, MenuItem& sender)
{
    if (action == "searchEngineChanged:")
        setCurrentSearchEngine(sender.title());
}

bool WebSearchFieldMenu::setDetectedSearchPlugins(const std::vector<Value>& plugins, const PluginFilter& accept)
{
    MenuExtras::removeAllItemsWithTag(*mMenu, kPluginTag);
    int first = -1;
    for (const Value& plugin : plugins) {
        if (accept && !accept(plugin))
            continue;
        // Looked up anew for each plug-in, because each insertion pushes the separator down: with
        // it at 3 the first plug-in goes to 3 and the next to 4, which keeps the given order.
        const int at = mMenu->indexOfItemWithTag(kCommandsSeparatorTag);
        std::string title = localizedString("InstallSearchPluginMenuItem");
        const std::string name = plugin.get(kWebSearchPluginNameKey).asString();
        if (auto p = title.find("%@"); p != std::string::npos)
            title.replace(p, 2, name);
        auto item = std::make_unique<MenuItem>(title, "installSearchPlugin:");
        item->setKeyEquivalentModifierMask(0);
        item->setTag(kPluginTag);
        item->setTarget(mCommandTarget);
        item->setRepresentedValue(plugin);
        mMenu->insertItem(std::move(item), at);
        if (first < 0)
            first = at;
    }
    if (first >= 0) {
        // Inserted last, at the first plug-in's index, so it lands above the whole group. Its
        // plug-in tag lets the next call remove it together with them.
        auto separator = MenuItem::separatorItem();
        separator->setTag(kPluginTag);
        mMenu->insertItem(std::move(separator), first);
    }
    return first >= 0;
}

bool WebSearchFieldMenu::hasDetectedSearchPlugins() const { return mMenu->indexOfItemWithTag(kPluginTag) >= 0; }

} // namespace orvane
