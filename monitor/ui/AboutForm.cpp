#include "monitor/ui/AboutForm.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "gui/FormStyle.h"

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("About ..."));
    setFont(varnel::TahomaFont(8));
    setFixedSize(189, 154);
    setModal(true);

    auto line = [this](const char* name, int top, const QString& text, const QFont& font) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        label->setFont(font);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        label->setGeometry(4, top, 181, 18);
        return label;
    };
    Label1 = line("Label1", 14, tr("Varnel Version 2.2"), varnel::TahomaFont(8, true));
    Label2 = line("Label2", 38, tr("Develeoped By : "), varnel::TahomaFont(8));
    Label4 = line("Label4", 56, QLatin1String(kDeveloperName), varnel::TahomaFont(8));

    QFont linkFont = varnel::TahomaFont(8);
    linkFont.setUnderline(true);
    Label3 = line("Label3", 80, QLatin1String(kMakerWebAddress), linkFont);
    QPalette linkPalette = Label3->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label3->setPalette(linkPalette);
    Label3->setCursor(Qt::PointingHandCursor);
    Label3->installEventFilter(this);

    Button1 = new QPushButton(tr("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(57, 114, 75, 25);
    Button1->setDefault(true);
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
