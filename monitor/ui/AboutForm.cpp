#include "monitor/ui/AboutForm.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "gui/FormStyle.h"

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    varnel::UseDesignedFaces();
    setupUi(this);
    // Names and addresses are not translated, so they are set here, not drawn.
    Label4->setText(QLatin1String(kDeveloperName));
    Label3->setText(QLatin1String(kMakerWebAddress));
    Label3->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, &TAboutForm::Button1Click);

    varnel::CentreOnScreen(this);
}

void TAboutForm::Label3Click() {
    QDesktopServices::openUrl(QUrl(QLatin1String(kMakerWebAddress)));
}

void TAboutForm::Button1Click() {
    accept();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label3 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label3Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
