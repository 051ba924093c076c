/*
 * Reaches the user through a ViewerServices hook when one is set, and otherwise through a real
 * modal QMessageBox or QDialog::exec.
 */
#include "viewer/ui/ViewerServices.h"

#include <QDialog>

namespace varnel {

// The box has only an OK button and is parented to the owner. Details become the informative text
// only when not empty.
std::unique_ptr<QMessageBox> MakeMessageBox(const ViewerMessage& message) {
    auto box = std::make_unique<QMessageBox>(message.icon, message.title, message.text,
                                             QMessageBox::Ok, message.owner);
    box->setTextFormat(message.format);
    if (!message.details.isEmpty())
        box->setInformativeText(message.details);
    return box;
}

// A set hook gets the whole message. Otherwise exec blocks until the box is answered, and the box
// is deleted when the returned pointer goes out of scope.
void ShowMessage(const ViewerServices& services, const ViewerMessage& message) {
    if (services.showMessage) {
        services.showMessage(message);
        return;
    }
    MakeMessageBox(message)->exec();
}

void ShowMessage(const ViewerServices& services, QWidget* owner, QMessageBox::Icon icon,
                 const QString& title, const QString& text, Qt::TextFormat format,
                 const QString& details) {
    ViewerMessage message;
    message.icon = icon;
    message.title = title;
    message.text = text;
    message.format = format;
    message.details = details;
    message.owner = owner;
    ShowMessage(services, message);
}

// Returns the hook's result in place of exec's, so callers compare it with QDialog::Accepted
// either way.
int RunDialog(const ViewerServices& services, QDialog* dialog) {
    return services.runDialog ? services.runDialog(dialog) : dialog->exec();
}

}  // namespace varnel
