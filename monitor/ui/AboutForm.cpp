/*
 * Shows the about dialog, a stay-on-top, fixed-size box whose developer name and web address come
 * from constants. An event filter on the address label turns a left-button release into opening
 * that address through QDesktopServices, and the button closes the dialog with accept.
 */
#include "monitor/ui/AboutForm.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "gui/FormStyle.h"
#include "ui_AboutForm.h"

namespace varnel {

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      m_ui(std::make_unique<Ui::TAboutForm>()) {
    UseDesignedFaces();
    m_ui->setupUi(this);
    // Names and addresses are not translated, so they are set here, not drawn.
    m_ui->Label4->setText(QLatin1String(kDeveloperName));
    m_ui->Label3->setText(QLatin1String(kMakerWebAddress));
    // QLabel has no click signal, so this label's mouse events are watched in eventFilter instead.
    m_ui->Label3->installEventFilter(this);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TAboutForm::Button1Click);

    CentreOnScreen(this);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::Label3Click() {
    QDesktopServices::openUrl(QUrl(QLatin1String(kMakerWebAddress)));
}

void TAboutForm::Button1Click() {
    accept();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->Label3 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label3Click();
        // Consumed, so the release is not handled any further.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace varnel
