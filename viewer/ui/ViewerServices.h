#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace varnel {

// One box of the viewer's: an OK button, a title, a text and the window it
// belongs to (it opens over that window and holds it still).
struct ViewerMessage {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    // A text that quotes what the user typed or what a file holds is never
    // taken as markup.
    Qt::TextFormat format = Qt::AutoText;
    // Shown below the text in smaller type (the system's reason for an error).
    QString details;
    QWidget* owner = nullptr;
};

// Where the viewer's windows reach the user outside themselves. An empty
// member is the real thing, so main() fills nothing; tests answer boxes and
// dialogs here instead of waiting for them to appear.
struct ViewerServices {
    // Shows a modal box and returns once it is answered.
    std::function<void(const ViewerMessage& message)> showMessage;
    // Runs a modal dialog (the Open dialog, the query form, the export dialog)
    // to its end and returns its result, as QDialog::exec does.
    std::function<int(QDialog* dialog)> runDialog;
};

// The real box for a message, not yet shown.
std::unique_ptr<QMessageBox> MakeMessageBox(const ViewerMessage& message);

// The services' members, or the real thing where one is empty.
void ShowMessage(const ViewerServices& services, const ViewerMessage& message);
int RunDialog(const ViewerServices& services, QDialog* dialog);
// The same box, its message given part by part.
void ShowMessage(const ViewerServices& services, QWidget* owner, QMessageBox::Icon icon,
                 const QString& title, const QString& text, Qt::TextFormat format = Qt::AutoText,
                 const QString& details = {});

}  // namespace varnel
