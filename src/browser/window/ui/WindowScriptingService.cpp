/*
 * Offers the open browser windows and their tabs to other programs over D-Bus. A subtree at the
 * base path lists the windows, and a further subtree for each window lists its tabs; calls to both
 * arrive in methodCall, which resolves the path to a live window or tab and passes them to the
 * handler for that interface. The shared registration holds the connection, the paths and the
 * subtree ids that all of this reads. registerOnConnection has to succeed before windowOpened has
 * any effect, and it picks up windows that are already open. unregister takes everything back,
 * after which the service can be registered again.
 */
#include "browser/window/ui/WindowScriptingService.h"

#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/window/WindowScripting.h"
#include "browser/window/ui/BrowserWindow.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "platform/ScriptCallers.h"

#include <map>

namespace orvane {

namespace {

constexpr const char* kWindowsInterface = "org.orvane.Orvane.BrowserWindows";
constexpr const char* kWindowInterface = "org.orvane.Orvane.BrowserWindow";
constexpr const char* kTabInterface = "org.orvane.Orvane.BrowserTab";

// GDBus checks incoming arguments against these signatures before a handler runs, which is why the
// handlers unpack them without testing. A changed signature here needs the matching format string
// changed there, such as "(suo)" for Specifier.
const char* const kXML = R"(<node>
  <interface name="org.orvane.Orvane.BrowserWindows">
    <method name="List"><arg name="windows" type="ao" direction="out"/></method>
  </interface>
  <interface name="org.orvane.Orvane.BrowserWindow">
    <method name="Tabs"><arg name="tabs" type="ao" direction="out"/></method>
    <method name="CurrentTab"><arg name="tab" type="o" direction="out"/></method>
    <method name="SetCurrentTab"><arg name="tab" type="o" direction="in"/></method>
    <method name="Specifier"><arg name="key" type="s" direction="out"/><arg name="index" type="u" direction="out"/><arg name="container" type="o" direction="out"/></method>
  </interface>
  <interface name="org.orvane.Orvane.BrowserTab">
    <method name="GetURL"><arg name="url" type="s" direction="out"/></method>
    <method name="SetURL"><arg name="url" type="s" direction="in"/></method>
    <method name="Close"/>
    <method name="Specifier"><arg name="key" type="s" direction="out"/><arg name="index" type="u" direction="out"/><arg name="container" type="o" direction="out"/></method>
  </interface>
</node>)";

// A null `connection` means that nothing is being offered. `windows` holds only subtrees that were
// really registered. `info` is parsed once and outlives unregister, since the interface
// descriptions are borrowed from it.
struct Registration {
    GDBusConnection* connection = nullptr;
    std::string applicationPath;
    std::string base;
    guint id = 0;
    std::map<std::uint64_t, guint> windows; // window number → its subtree
    GDBusNodeInfo* info = nullptr;
    ScriptCallers callers;
};

// Kept to the end of the process: windows may go after static objects have.
Registration& registration()
{
    static auto* r = new Registration;
    return *r;
}

GDBusInterfaceInfo* interfaceInfo(const char* name)
{
    return g_dbus_node_info_lookup_interface(registration().info, name);
}

void returnError(GDBusMethodInvocation* invocation, const ScriptError& error)
{
    g_dbus_method_invocation_return_dbus_error(invocation, WindowScripting::errorName(error.number).c_str(),
                                               error.message.c_str());
}

void returnNoSuchObject(GDBusMethodInvocation* invocation, const std::string& message)
{
    returnError(invocation, ScriptError{WindowScripting::kNoSuchObject, message});
}

// Scripts hold numbers, not pointers, so a window that has closed is simply not found.
BrowserWindow* windowNumbered(std::uint64_t number)
{
    for (auto* w : BrowserWindow::allBrowserWindows())
        if (w->scriptingNumber() == number)
            return w;
    return nullptr;
}

// Only the given window is searched. A wrapper that has no tab yet has no tag either and is passed
// over.
BrowserWrapper* tabTagged(const BrowserWindow& window, std::int64_t tag)
{
    for (auto* t : window.tabs())
        if (t->tab() && t->tab()->tag() == tag)
            return t;
    return nullptr;
}

struct Resolved {
    BrowserWindow* window = nullptr;
    BrowserWrapper* tab = nullptr;
};

// The window, or the tab of a window, that a path names now.
std::optional<Resolved> resolve(std::string_view path)
{
    // The pointers are good only until a window or tab closes, so paths are resolved anew for each
    // call. A path to a vanished tab gives nothing at all, not its window; otherwise a call meant
    // for the tab would look like one for the window.
    auto target = WindowScripting::targetOfPath(registration().base, path);
    if (!target)
        return std::nullopt;
    Resolved r{windowNumbered(target->window), nullptr};
    if (!r.window)
        return std::nullopt;
    if (target->tab) {
        r.tab = tabTagged(*r.window, *target->tab);
        if (!r.tab)
            return std::nullopt;
    }
    return r;
}

std::string windowPath(const BrowserWindow& window)
{
    return WindowScripting::windowPath(registration().base, window.scriptingNumber());
}

// The wrapper must have a tab, because its tag is read without a test. Callers check that first.
std::string tabPath(const BrowserWindow& window, const BrowserWrapper& tab)
{
    return WindowScripting::tabPath(registration().base, window.scriptingNumber(), tab.tab()->tag());
}

void handleWindows(const std::string& method, GDBusMethodInvocation* invocation)
{
    if (method != "List")
        return returnNoSuchObject(invocation, "No such method.");
    GVariantBuilder b;
    // The builder is given its type up front, so that no open windows still makes a valid empty
    // array. g_variant_new below uses up the builder, and it needs no clearing.
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    for (auto* w : BrowserWindow::allBrowserWindows())
        g_variant_builder_add(&b, "o", windowPath(*w).c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ao)", &b));
}

// Each branch answers the invocation exactly once, with a value or an error, and so every error
// returns at once. A null value is the reply of a method that has no results.
void handleWindow(BrowserWindow& window, const std::string& method, GVariant* params,
                  GDBusMethodInvocation* invocation)
{
    if (method == "Tabs") {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
        for (auto* t : window.tabs())
            if (t->tab())
                g_variant_builder_add(&b, "o", tabPath(window, *t).c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ao)", &b));
    } else if (method == "CurrentTab") {
        BrowserWrapper* tab = window.currentTab();
        if (!tab || !tab->tab())
            return returnNoSuchObject(invocation, "The window has no current tab.");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", tabPath(window, *tab).c_str()));
    } else if (method == "SetCurrentTab") {
        const char* path = nullptr;
        // "&o" borrows the string from `params`, so it isn't freed and mustn't be kept beyond the
        // call.
        g_variant_get(params, "(&o)", &path);
        auto target = resolve(path);
        // resolve looks through all windows, so the path may name a tab of another one.
        // setCurrentTab has the last word, and a refusal from it goes back to the caller as an
        // error.
        if (!target || !target->tab)
            return returnNoSuchObject(invocation, std::string("No tab at ") + path + ".");
        if (auto refusal = window.setCurrentTab(target->tab))
            return returnError(invocation, *refusal);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "Specifier") {
        // A specifier is a key, an index and the container's path. For a window the container is
        // the application: index 2 gives the windows key, 2 and the application's path. For a tab
        // the container is its window.
        auto index = window.objectIndex();
        if (!index)
            return returnNoSuchObject(invocation, "The window has no specifier.");
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(suo)", WindowScripting::kWindowsKey, guint32(*index),
                                      registration().applicationPath.c_str()));
    } else {
        returnNoSuchObject(invocation, "No such method.");
    }
}

void handleTab(BrowserWindow& window, BrowserWrapper& tab, const std::string& method, GVariant* params,
               GDBusMethodInvocation* invocation)
{
    if (method == "GetURL") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", tab.currentURI().c_str()));
    } else if (method == "SetURL") {
        const char* url = nullptr;
        g_variant_get(params, "(&s)", &url);
        // The refusal is only a text here, so it gets its error number on the way out;
        // setCurrentTab above supplies a complete error.
        if (auto refusal = tab.setCurrentURIFromScript(url))
            return returnError(invocation,
                               ScriptError{WindowScripting::kWrongArgumentType, *refusal});
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "Close") {
        // The tab (or its window, for the last tab) may be gone afterwards.
        tab.closeFromScript();
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "Specifier") {
        auto* controller = window.controller();
        // The index comes from the controller's tab browser. Without a controller or a tab there
        // is none, and the caller gets an error, not a made-up position.
        auto index = controller && tab.tab() ? WindowScripting::tabIndex(controller->tabBrowser(), *tab.tab())
                                             : std::nullopt;
        if (!index)
            return returnNoSuchObject(invocation, "The tab has no specifier.");
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(suo)", WindowScripting::kTabsKey, guint32(*index), windowPath(window).c_str()));
    } else {
        returnNoSuchObject(invocation, "No such method.");
    }
}

void methodCall(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                const char* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer)
{
    // The caller's user is checked before the path is looked at, so another user isn't even told
    // which windows exist. A true result means the invocation has been dealt with, and answering
    // it again would be wrong.
    if (registration().callers.refuseOtherUser(connection, sender, invocation,
                                               "Windows are served to their own user only."))
        return;
    const std::string p = path, i = interface, m = method;
    // The base path stands for the list of windows and is neither a window nor a tab, so it is
    // sorted out before resolve.
    if (p == registration().base) {
        if (i == kWindowsInterface)
            return handleWindows(m, invocation);
        return returnNoSuchObject(invocation, "No such interface.");
    }
    auto target = resolve(p);
    if (!target)
        return returnNoSuchObject(invocation, "No window or tab at " + p + ".");
    // The interface must fit what the path names. A tab method called on a window's path falls
    // through to "No such interface."
    if (!target->tab && i == kWindowInterface)
        return handleWindow(*target->window, m, params, invocation);
    if (target->tab && i == kTabInterface)
        return handleTab(*target->window, *target->tab, m, params, invocation);
    returnNoSuchObject(invocation, "No such interface.");
}

// The interfaces declare no properties, so there is nothing to get or set.
const GDBusInterfaceVTable kVTable = {methodCall, nullptr, nullptr, {}};

// GDBus takes over the vector and its strings and frees them, so each name is a GLib copy. Freeing
// the array with FALSE releases only its wrapper and hands back the null-terminated vector.
gchar** nodeList(const std::vector<std::string>& nodes)
{
    GPtrArray* out = g_ptr_array_new();
    for (const auto& n : nodes)
        g_ptr_array_add(out, g_strdup(n.c_str()));
    g_ptr_array_add(out, nullptr);
    return reinterpret_cast<gchar**>(g_ptr_array_free(out, FALSE));
}

GDBusInterfaceInfo** interfaceList(GDBusInterfaceInfo* info)
{
    GPtrArray* out = g_ptr_array_new();
    // GDBus drops one reference for each entry it is given. Without the extra one, it would use up
    // the reference that belongs to the parsed XML. A null `info` leaves the list empty, and the
    // node then has no interface.
    if (info)
        g_ptr_array_add(out, g_dbus_interface_info_ref(info));
    g_ptr_array_add(out, nullptr);
    return reinterpret_cast<GDBusInterfaceInfo**>(g_ptr_array_free(out, FALSE));
}

// The windows' subtree: the application's side and one node per window. A
// window's own subtree takes the calls to its path while the window exists.
gchar** enumerateWindows(GDBusConnection*, const char*, const char*, gpointer)
{
    std::vector<std::string> nodes;
    for (auto* w : BrowserWindow::allBrowserWindows())
        nodes.push_back(WindowScripting::windowNode(w->scriptingNumber()));
    return nodeList(nodes);
}

// A well-formed node gets its interface even when it names nothing (a window
// or tab that has gone): a call to it is then answered "NoSuchObject".
GDBusInterfaceInfo** introspectWindows(GDBusConnection*, const char*, const char*, const char* node, gpointer)
{
    // GDBus passes a null node when it asks about the root of the subtree, here the base path.
    if (!node)
        return interfaceList(interfaceInfo(kWindowsInterface));
    return interfaceList(WindowScripting::windowNumberOfNode(node) ? interfaceInfo(kWindowInterface) : nullptr);
}

// A window's subtree: the window itself and one node per tab.
gchar** enumerateTabs(GDBusConnection*, const char*, const char* path, gpointer)
{
    std::vector<std::string> nodes;
    // The path is the one the subtree was registered under, that of the window. If the window has
    // gone, the list is empty.
    if (auto target = resolve(path); target && !target->tab)
        for (auto* t : target->window->tabs())
            if (t->tab())
                nodes.push_back(WindowScripting::tabNode(t->tab()->tag()));
    return nodeList(nodes);
}

GDBusInterfaceInfo** introspectTabs(GDBusConnection*, const char*, const char*, const char* node, gpointer)
{
    if (!node)
        return interfaceList(interfaceInfo(kWindowInterface));
    return interfaceList(WindowScripting::tabTagOfNode(node) ? interfaceInfo(kTabInterface) : nullptr);
}

// One table serves all nodes and no target is passed along. methodCall finds it from the path when
// it runs; a pointer stored here could outlast a window that closes before the call is handled.
const GDBusInterfaceVTable* dispatch(GDBusConnection*, const char*, const char*, const char*, const char*,
                                     gpointer* userData, gpointer)
{
    *userData = nullptr;
    return &kVTable;
}

const GDBusSubtreeVTable kWindowsSubtree = {enumerateWindows, introspectWindows, dispatch, {}};
const GDBusSubtreeVTable kTabsSubtree = {enumerateTabs, introspectTabs, dispatch, {}};

} // namespace

// Any earlier registration is withdrawn first, so the service can move to another connection. A
// null connection just withdraws it and returns false.
bool WindowScriptingService::registerOnConnection(GDBusConnection* connection, const std::string& applicationPath)
{
    unregister();
    auto& r = registration();
    if (!connection)
        return false;
    if (!r.info)
        r.info = g_dbus_node_info_new_for_xml(kXML, nullptr);
    r.applicationPath = applicationPath;
    r.base = WindowScripting::windowsPath(applicationPath);
    // If this fails, the connection stays unset, and windowOpened then does nothing.
    r.id = ScriptCallers::registerSubtree(connection, r.base, &kWindowsSubtree, "Window scripting could not be offered");
    if (!r.id)
        return false;
    // The reference keeps the connection alive until unregister needs it. It must be stored before
    // the loop, because windowOpened returns early without one.
    r.connection = G_DBUS_CONNECTION(g_object_ref(connection));
    for (auto* w : BrowserWindow::allBrowserWindows())
        windowOpened(w->scriptingNumber());
    return true;
}

// The ids mean something only on the connection that gave them out, so all subtrees are removed
// before it is released and the ids forgotten. Without a connection it only resets the fields, so
// calling it twice does no harm.
void WindowScriptingService::unregister()
{
    auto& r = registration();
    if (r.connection) {
        for (const auto& [number, id] : r.windows)
            g_dbus_connection_unregister_subtree(r.connection, id);
        if (r.id)
            g_dbus_connection_unregister_subtree(r.connection, r.id);
        g_object_unref(r.connection);
    }
    r.windows.clear();
    r.connection = nullptr;
    r.id = 0;
    r.callers.clear();
}

void WindowScriptingService::windowOpened(std::uint64_t windowNumber)
{
    auto& r = registration();
    // A window already offered is left alone, since a second registration would lose track of the
    // first id.
    if (!r.connection || r.windows.count(windowNumber))
        return;
    guint id = ScriptCallers::registerSubtree(r.connection, WindowScripting::windowPath(r.base, windowNumber),
                                              &kTabsSubtree, "A window's tabs could not be offered to scripts");
    // With no entry stored, a later call for the same window can try again, and windowClosed has
    // nothing to undo.
    if (!id)
        return;
    r.windows[windowNumber] = id;
}

// A window that was never registered, or that unregister has already taken back, has no entry and
// is ignored.
void WindowScriptingService::windowClosed(std::uint64_t windowNumber)
{
    auto& r = registration();
    auto it = r.windows.find(windowNumber);
    if (it == r.windows.end())
        return;
    if (r.connection)
        g_dbus_connection_unregister_subtree(r.connection, it->second);
    r.windows.erase(it);
}

} // namespace orvane
