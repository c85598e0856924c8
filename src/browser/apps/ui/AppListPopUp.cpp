/*
 * Shows the default browser or feed reader on a button and lets the user change it from a menu. A
 * pick in the menu reaches perform(), which shows it at once and calls the choose or select
 * handler later from the main loop. The handlers set by createForDefault() register the
 * application and rebuild, so the button ends up showing what the desktop then reports. The object
 * lives exactly as long as its button: it is deleted in the button's destroy signal, and callbacks
 * that may run later hold the widget and find the object through fromWidget().
 */
#include "browser/apps/ui/AppListPopUp.h"

#include "browser/apps/DefaultApplications.h"
#include "platform/GRef.h"
#include "platform/Localization.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"

namespace orvane {
namespace {

constexpr const char* kObjectKey = "orvane-app-list-popup";

// The caller owns the icon returned and has to release it. Text that GIO cannot read back as an
// icon is tried as the name of a theme icon.
GIcon* iconForName(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (GIcon* icon = g_icon_new_for_string(name.c_str(), nullptr))
        return icon;
    return g_themed_icon_new(name.c_str());
}

} // namespace

AppListPopUp& AppListPopUp::create(Kind kind)
{
    // Not leaked: the destroy handler connected in the constructor deletes it. The reference
    // returned is good until the button is destroyed.
    auto* popUp = new AppListPopUp(kind);
    return *popUp;
}

AppListPopUp& AppListPopUp::createForDefault(Kind kind)
{
    AppListPopUp& popUp = create(kind);
    // Capturing the object itself is enough here, as perform() looks it up through the widget
    // before it calls either handler.
    popUp.setChooseHandler([&popUp](const std::string& identifier) { popUp.chooseDefault(identifier); });
    popUp.setSelectHandler([&popUp] {
        const Kind kind = popUp.kind();
        // The file panel may answer after the button is gone. The reference keeps the widget's
        // memory valid, so that fromWidget() can be asked and gives null once the button was
        // destroyed.
        GRef<GtkWidget> widget = retainGRef(popUp.widget());
        chooseApplicationFile(popUp.widget(), kind == Kind::Browsers ? kChooseBrowserPanel : kChooseFeedReaderPanel,
                              [widget, kind](std::optional<std::string> identifier) {
                                  AppListPopUp* self = fromWidget(widget.get());
                                  if (!self)
                                      return;
                                  // Three answers are told apart: no value means a file the
                                  // desktop does not know, an empty string means the panel was
                                  // cancelled, and anything else is the identifier of the
                                  // application.
                                  if (!identifier) {
                                      tellApplicationMissing(GTK_WINDOW(gtk_widget_get_root(widget.get())), kind);
                                  } else if (!identifier->empty()) {
                                      // Remembered before it is made the default, because
                                      // chooseDefault() rebuilds the menu from the stored list. It
                                      // rebuilds on its own, hence the return that skips the call
                                      // below.
                                      AppListMenuFactory::addUserChosenApplication(
                                          kind == Kind::Browsers ? kUserChosenBrowserUserDefaultsKey
                                                                 : kUserChosenFeedViewerUserDefaultsKey,
                                          *identifier);
                                      self->chooseDefault(*identifier);
                                      return;
                                  }
                                  self->rebuild(); // back to the default
                              });
    });
    return popUp;
}

bool AppListPopUp::chooseDefault(const std::string& identifier)
{
    auto& factory = AppListMenuFactory::sharedAppListMenuFactory();
    auto registration = mKind == Kind::Browsers ? factory.validateAndRegisterDefaultBrowser(identifier)
                                                : factory.validateAndRegisterDefaultFeedViewer(identifier);
    // Picking the application that is already the default counts as success and shows no alert.
    if (registration == AppListMenuFactory::Registration::Missing)
        tellApplicationMissing(GTK_WINDOW(gtk_widget_get_root(mButton)), mKind);
    // Needed on failure too: perform() has already put the picked item on the button, and
    // rebuilding brings back the desktop's default.
    rebuild();
    return registration != AppListMenuFactory::Registration::Missing;
}

void AppListPopUp::chooseApplicationFile(GtkWidget* over, const std::string& panelIdentifier,
                                         std::function<void(std::optional<std::string>)> completion)
{
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::Open;
    request.identifier = panelIdentifier;
    request.title = localizedString("ChooseApplicationTitle");
    request.filterName = localizedString("ApplicationFilterName");
    request.suffixes = {"desktop"};
    GtkWindow* parent = over ? GTK_WINDOW(gtk_widget_get_root(over)) : nullptr;
    // The completion is moved into the callback, since the panel may answer after this method has
    // returned.
    FilePanel::run(parent, request, [completion = std::move(completion)](std::optional<FilePanelAnswer> answer) {
        if (!answer) {
            completion(std::string());
            return;
        }
        std::string identifier = DefaultApplications::identifierForDesktopFile(answer->path);
        // An empty identifier is turned into no value, because completion takes an empty string to
        // mean cancelled.
        completion(identifier.empty() ? std::nullopt : std::optional<std::string>(identifier));
    });
}

void AppListPopUp::tellApplicationMissing(GtkWindow* parent, Kind kind)
{
    AlertController::Identifier question("ApplicationDoesNotExist");
    AlertController::sharedController().alert(
        parent, localizedString("Application does not exist"),
        localizedString(kind == Kind::Browsers ? "BrowserDoesNotExistExplanation" : "FeedAppDoesNotExistExplanation"));
}

// Gives null for a null widget, for one that is not such a button, and after the button's destroy
// signal has cleared the entry.
AppListPopUp* AppListPopUp::fromWidget(GtkWidget* widget)
{
    return widget ? static_cast<AppListPopUp*>(g_object_get_data(G_OBJECT(widget), kObjectKey)) : nullptr;
}

AppListPopUp::AppListPopUp(Kind kind) : mKind(kind)
{
    // Has to exist before rebuild() runs at the end, which hands it to the menu items as their
    // target.
    mTarget = std::make_unique<MenuCallbackTarget>(
        [this](const std::string& action, MenuItem& item) { perform(action, item); }, MenuCallbackTarget::Validate{},
        std::vector<std::string>{kChooseAction, kSelectAction});
    mButton = gtk_button_new();
    gtk_widget_set_name(mButton, kind == Kind::Browsers ? "DefaultBrowserPopUp" : "FeedReaderPopUp");
    gtk_widget_set_halign(mButton, GTK_ALIGN_START);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    mImage = gtk_image_new();
    gtk_image_set_pixel_size(GTK_IMAGE(mImage), 16);
    mLabel = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(mLabel), 0);
    gtk_widget_set_hexpand(mLabel, true);
    gtk_box_append(GTK_BOX(box), mImage);
    gtk_box_append(GTK_BOX(box), mLabel);
    gtk_box_append(GTK_BOX(box), gtk_image_new_from_icon_name("pan-down-symbolic"));
    gtk_button_set_child(GTK_BUTTON(mButton), box);
    g_object_set_data(G_OBJECT(mButton), kObjectKey, this);
    g_signal_connect(mButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<AppListPopUp*>(self)->popUp();
    }), this);
    // The desktop's applications and defaults may have changed while it was hidden.
    g_signal_connect(mButton, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        static_cast<AppListPopUp*>(self)->rebuild();
    }), this);
    // The object goes while its widget is destroyed (the widget is still whole then).
    g_signal_connect(mButton, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
        // Cleared before the object is deleted, so a pending idle call or file panel that still
        // holds the widget finds null instead of a dangling pointer.
        g_object_set_data(G_OBJECT(w), kObjectKey, nullptr);
        delete static_cast<AppListPopUp*>(self);
    }), this);
    // From here on mMenu and mBridge are set, which the other methods rely on without testing. It
    // comes last because it writes to the label and image made above.
    rebuild();
}

AppListPopUp::~AppListPopUp()
{
    mBridge.reset(); // before the menu it shows
    mMenu.reset();
}

void AppListPopUp::rebuild()
{
    auto& factory = AppListMenuFactory::sharedAppListMenuFactory();
    AppListMenuFactory::PopUpMenu built =
        mKind == Kind::Browsers ? factory.buildBrowserAppsMenu(kChooseAction, kSelectAction, mTarget.get())
                                : factory.buildFeedAppsMenu(kChooseAction, kSelectAction, mTarget.get());
    // The old bridge refers to the old menu, so it goes before the assignment below destroys that
    // menu. The old items go with it: no reference to a MenuItem may be used after a rebuild.
    mBridge.reset();
    mMenu = std::move(built.menu);
    mBridge = std::make_unique<MenuBridge>(*mMenu);
    mSelected = built.selectedIndex;
    showSelected();
}

void AppListPopUp::selectItemAtIndex(int index)
{
    // An index outside the menu becomes -1, which leaves the label blank. Selecting here changes
    // what the button shows, not the desktop's default, and calls no handler.
    mSelected = index >= 0 && index < int(mMenu->items().size()) ? index : -1;
    showSelected();
}

std::string AppListPopUp::selectedIdentifier() const
{
    if (mSelected < 0 || mSelected >= int(mMenu->items().size()))
        return {};
    // Items that carry no string, such as a separator, give an empty result, the same as no
    // selection.
    const Value& id = mMenu->items()[std::size_t(mSelected)]->representedValue();
    return id.isString() ? id.asString() : std::string();
}

std::vector<std::string> AppListPopUp::titles() const
{
    std::vector<std::string> out;
    for (const auto& item : mMenu->items())
        out.push_back(item->isSeparatorItem() ? "-" : item->title());
    return out;
}

void AppListPopUp::popUp()
{
    // A button outside a window has nothing to attach a popup to.
    if (gtk_widget_get_root(mButton))
        mBridge->popup(mButton);
}

void AppListPopUp::perform(const std::string& action, MenuItem& item)
{
    // The item "Select..." leaves the selection alone, so the button keeps showing the previous
    // application while the file panel is open.
    const bool select = action == kSelectAction;
    if (!select)
        selectItemAtIndex(mMenu->indexOfItem(&item));
    // The handlers may rebuild the menu: not while it is sending this action.
    struct Pending {
        GRef<GtkWidget> widget;
        bool select;
        std::string identifier;
    };
    // The identifier is copied now, because the item may have been destroyed by a rebuild before
    // the idle call runs.
    auto* pending = new Pending{retainGRef(mButton), select,
                                item.representedValue().isString() ? item.representedValue().asString() : ""};
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            // The button may have been destroyed in the meantime; then nothing is called. An item
            // without an identifier reaches no handler either.
            if (AppListPopUp* self = fromWidget(p->widget.get())) {
                if (p->select && self->mSelect)
                    self->mSelect();
                else if (!p->select && self->mChoose && !p->identifier.empty())
                    self->mChoose(p->identifier);
            }
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void AppListPopUp::showSelected()
{
    const MenuItem* item =
        mSelected >= 0 && mSelected < int(mMenu->items().size()) ? mMenu->items()[std::size_t(mSelected)].get() : nullptr;
    gtk_label_set_text(GTK_LABEL(mLabel), item ? item->title().c_str() : "");
    if (GIcon* icon = item ? iconForName(item->image()) : nullptr) {
        gtk_image_set_from_gicon(GTK_IMAGE(mImage), icon);
        // The image holds its own reference, so the one from iconForName() is released here.
        g_object_unref(icon);
        gtk_widget_set_visible(mImage, true);
    } else {
        gtk_image_clear(GTK_IMAGE(mImage));
        // Hidden and not just emptied, as a visible empty image would still take up its size and
        // the box's spacing before the label.
        gtk_widget_set_visible(mImage, false);
    }
}

} // namespace orvane
