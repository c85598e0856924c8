/*
 * Turns the stored permission status into one answer for the completion: an immediate one, a
 * refusal after an alert, or the outcome of a question followed by a folder panel. The paths all
 * report through finish, which tolerates an empty completion.
 */
#include "bookmarks/ui/ContactsAccessRequest.h"

#include "bookmarks/QVContactsAccess.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"

namespace orvane {

void requestContactsAccessForWindow(GtkWindow* window, std::function<void(bool)> completion)
{
    // The panel's callback holds a copy of this, so the completion remains usable even if the
    // panel answers after the function has returned.
    auto finish = [completion = std::move(completion)](bool granted) {
        if (completion)
            completion(granted);
    };
    switch (QVContactsAccess::requestFor(QVContactsAccess::authorizationStatus())) {
    case QVContactsAccess::Request::AnswerYes:
        finish(QVContactsAccess::isAuthorized());
        return;
    case QVContactsAccess::Request::ShowUnavailable: {
        AlertController::Identifier id("ContactsAccessUnavailable");
        AlertController::sharedController().alert(window, QVContactsAccess::unavailableMessage(),
                                                  QVContactsAccess::unavailableInformativeText());
        finish(false);
        return;
    }
    case QVContactsAccess::Request::Ask:
        break;
    }
    int answer;
    {
        // The braces end the identifier's scope before the folder panel opens.
        AlertController::Identifier id("ContactsAccessAsk");
        answer = AlertController::sharedController().confirmEx(window, QVContactsAccess::askMessage(),
                                                               QVContactsAccess::askInformativeText(),
                                                               QVContactsAccess::askAllowButton(),
                                                               QVContactsAccess::askDenyButton(), std::nullopt);
    }
    // Whatever is not the first button counts as a refusal, and it is stored.
    if (answer != 1) {
        QVContactsAccess::deny();
        finish(false);
        return;
    }
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::Folder;
    request.identifier = "ContactsFolder";
    request.title = QVContactsAccess::chooseFolderTitle();
    FilePanel::run(window, request, [finish](std::optional<FilePanelAnswer> folder) {
        // No folder chosen: no answer either; the question comes again next time.
        if (folder)
            QVContactsAccess::allow(folder->path);
        // Reads the status again instead of assuming success.
        finish(QVContactsAccess::isAuthorized());
    });
}

} // namespace orvane
