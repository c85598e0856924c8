/*
 * Builds the menus from which a user picks the desktop's web browser or feed reader, and turns a
 * pick into the desktop's default. Both menu builders start from a list that joins the handlers
 * DefaultApplications reports with identifiers kept in the user defaults, and make items that
 * carry those identifiers. The identifier of a picked item comes back as the argument of a
 * validateAndRegister method. The factory has no fields: lists, names and defaults are asked for
 * again at each call, so a menu is a snapshot and has to be built anew after a change.
 */
#include "browser/apps/AppListMenuFactory.h"

#include "browser/apps/DefaultApplications.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace orvane {
namespace {

// Names are looked up once for each identifier instead of inside the comparison, since a lookup
// loads a desktop entry.
std::vector<std::string> unionSortedByName(std::vector<std::string> ids, const char* defaultsKey)
{
    // The search covers the growing list, so an identifier that is both installed and stored, or
    // stored twice, is added once.
    for (const Value& v : UserDefaults::standard().arrayForKey(defaultsKey))
        if (v.isString() && !v.asString().empty() && std::find(ids.begin(), ids.end(), v.asString()) == ids.end())
            ids.push_back(v.asString());
    // Applications without a name count as equal to every other: sort the
    // named ones among themselves and leave the others where the union put them.
    std::vector<std::pair<std::string, std::string>> named;
    // namedSlots[k] is a position in ids that held a named application before sorting. For ids c,
    // x, a with the names C, none, A the slots are 0 and 2; sorting gives A, C, so a goes to slot
    // 0, c to slot 2, and x stays at 1.
    std::vector<std::size_t> namedSlots;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::string name = DefaultApplications::displayName(ids[i]);
        if (!name.empty()) {
            named.emplace_back(std::move(name), ids[i]);
            namedSlots.push_back(i);
        }
    }
    // Stable, so applications with the same name keep the union's order, installed ones before
    // those added from the user defaults. Names compare by bytes: Zed comes before ajar.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < namedSlots.size(); ++k)
        ids[namedSlots[k]] = named[k].second;
    return ids;
}

std::unique_ptr<MenuItem> selectItem(const std::string& selectAction, MenuTarget* target)
{
    auto item = std::make_unique<MenuItem>(localizedString("Select..."), selectAction);
    item->setTarget(target);
    return item;
}

} // namespace

AppListMenuFactory& AppListMenuFactory::sharedAppListMenuFactory()
{
    // Made at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static AppListMenuFactory factory;
    return factory;
}

std::vector<std::string> AppListMenuFactory::webBrowsersList()
{
    return unionSortedByName(DefaultApplications::installedBrowserIdentifiers(), kUserChosenBrowserUserDefaultsKey);
}

std::vector<std::string> AppListMenuFactory::feedAppsList()
{
    return unionSortedByName(DefaultApplications::installedFeedViewerIdentifiers(),
                             kUserChosenFeedViewerUserDefaultsKey);
}

std::unique_ptr<MenuItem> AppListMenuFactory::menuItemForApp(const std::string& identifier, const std::string& action,
                                                             MenuTarget* target)
{
    // The name is also empty for an identifier the desktop does not know, so callers have to test
    // for null before they add the item to a menu.
    std::string name = DefaultApplications::displayName(identifier);
    if (name.empty())
        return nullptr;
    auto item = std::make_unique<MenuItem>(name, action);
    item->setImage(DefaultApplications::iconName(identifier));
    item->setRepresentedValue(Value(identifier));
    item->setTarget(target);
    return item;
}

AppListMenuFactory::PopUpMenu AppListMenuFactory::buildBrowserAppsMenu(const std::string& action,
                                                                       const std::string& selectAction,
                                                                       MenuTarget* target)
{
    PopUpMenu out;
    out.menu = std::make_unique<Menu>("Browsers");
    Menu& menu = *out.menu;
    // This separator goes in before the applications, so that inserting at 0 puts this program
    // above it and addItem() puts the others below, wherever sorting placed them. A, own, B
    // becomes own, separator, A, B.
    menu.addItem(MenuItem::separatorItem());
    const std::string defaultBrowser = DefaultApplications::defaultBrowserIdentifier();
    // A pointer and not an index, because inserting this program at 0 later moves the items
    // already added down by one.
    MenuItem* chosen = nullptr;
    for (const std::string& id : webBrowsersList()) {
        const bool own = id == DefaultApplications::kOwnIdentifier;
        std::unique_ptr<MenuItem> item;
        // An identifier from the user defaults may name an application that has since been
        // removed; it gets no item unless it is this program's own.
        if (DefaultApplications::applicationExists(id)) {
            item = menuItemForApp(id, action, target);
        } else if (own) {
            // This program is listed even where its desktop file is missing.
            item = std::make_unique<MenuItem>(localizedString("ApplicationName"), action);
            item->setImage("org.orvane.Orvane");
            item->setRepresentedValue(Value(id));
            item->setTarget(target);
        }
        if (!item)
            continue;
        MenuItem& added = own ? menu.insertItem(std::move(item), 0) : menu.addItem(std::move(item));
        if (id == defaultBrowser)
            chosen = &added;
    }
    menu.addItem(MenuItem::separatorItem());
    menu.addItem(selectItem(selectAction, target));
    // Asked after the last insertion, when positions are final. With own, separator, A, B and B as
    // the default this gives 3.
    if (chosen)
        out.selectedIndex = menu.indexOfItem(chosen);
    return out;
}

AppListMenuFactory::PopUpMenu AppListMenuFactory::buildFeedAppsMenu(const std::string& action,
                                                                    const std::string& selectAction,
                                                                    MenuTarget* target)
{
    PopUpMenu out;
    out.menu = std::make_unique<Menu>("FeedApps");
    Menu& menu = *out.menu;
    menu.addItem(MenuItem::separatorItem());
    const std::optional<std::string> defaultReader = DefaultApplications::defaultFeedViewerIdentifier();
    bool defaultInserted = false;
    bool othersAppended = false;
    for (const std::string& id : feedAppsList()) {
        if (!DefaultApplications::applicationExists(id))
            continue;
        std::unique_ptr<MenuItem> item = menuItemForApp(id, action, target);
        if (!item)
            continue;
        if (defaultReader && id == *defaultReader) {
            menu.insertItem(std::move(item), 0);
            defaultInserted = true;
        } else {
            menu.addItem(std::move(item));
            othersAppended = true;
        }
    }
    // No item was placed for the default: the desktop names no reader, or its reader was skipped
    // for want of an entry or a name. Position 0 must still be filled, because selectedIndex is
    // fixed at 0 below.
    if (!defaultInserted) {
        std::unique_ptr<MenuItem> first;
        if (defaultReader && DefaultApplications::applicationExists(*defaultReader))
            first = menuItemForApp(*defaultReader, {}, target);
        if (!first) {
            first = std::make_unique<MenuItem>(localizedString("NoDefaultReader"));
            first->setEnabled(false);
        }
        menu.insertItem(std::move(first), 0);
    }
    // Without other readers the first separator is already the last item, and another would put
    // two in a row.
    if (othersAppended)
        menu.addItem(MenuItem::separatorItem());
    menu.addItem(selectItem(selectAction, target));
    out.selectedIndex = 0;
    return out;
}

AppListMenuFactory::Registration AppListMenuFactory::validateAndRegisterDefaultBrowser(const std::string& identifier)
{
    // Compared before anything else, so picking the current default again writes nothing.
    if (identifier == DefaultApplications::defaultBrowserIdentifier())
        return Registration::AlreadyDefault;
    if (!DefaultApplications::applicationExists(identifier))
        return Registration::Missing;
    DefaultApplications::setDefaultBrowserWithIdentifier(identifier);
    return Registration::Registered;
}

AppListMenuFactory::Registration AppListMenuFactory::validateAndRegisterDefaultFeedViewer(const std::string& identifier)
{
    // The right side is an optional. When the desktop names no reader it is unequal to any string,
    // and the existence check decides.
    if (identifier == DefaultApplications::defaultFeedViewerIdentifier())
        return Registration::AlreadyDefault;
    if (!DefaultApplications::applicationExists(identifier))
        return Registration::Missing;
    DefaultApplications::setDefaultFeedViewerWithIdentifier(identifier);
    return Registration::Registered;
}

void AppListMenuFactory::addUserChosenApplication(const char* defaultsKey, const std::string& identifier)
{
    // The whole array is read, extended and stored back, so earlier entries survive, even ones
    // that are not strings.
    Array chosen = UserDefaults::standard().arrayForKey(defaultsKey);
    for (const Value& v : chosen)
        if (v.isString() && v.asString() == identifier)
            return;
    chosen.push_back(Value(identifier));
    UserDefaults::standard().setObject(defaultsKey, Value(std::move(chosen)));
}

} // namespace orvane
