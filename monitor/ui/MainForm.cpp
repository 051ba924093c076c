#include "monitor/ui/MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <utility>

#include "common/ConnectionLog.h"
#include "common/LocaleText.h"
#include "common/ValueFormat.h"
#include "gui/FormStyle.h"
#include "gui/RightToLeft.h"
#include "monitor/core/MonitorEngine.h"
#include "monitor/core/UsageLimitWatch.h"
#include "monitor/ui/AboutForm.h"
#include "monitor/ui/Pictures.h"
#include "monitor/ui/TrayNotifier.h"
#include "monitor/ui/UsageLimitForm.h"
#include "ui_MainForm.h"

namespace varnel {

namespace {

QString FromRecord(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Labels size themselves to their text, so a long value is never cut off. The
// values are names from outside (entry, device, account), which the design
// shows as plain text, never as markup.
void SetLabel(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

}  // namespace

TForm1::TForm1(MonitorEngine& engine, MonitorWindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_ui(std::make_unique<Ui::TForm1>()),
      m_engine(engine),
      m_services(std::move(services)) {
    UseDesignedFaces();
    m_ui->setupUi(this);
    setWindowIcon(ApplicationIcon());

    const QImage picture = Background();
    m_ui->Image1->setPixmap(QPixmap::fromImage(picture));
    m_ui->Image1->installEventFilter(this);
    // Black is the transparent colour: the window keeps only the picture's shape.
    setMask(WindowShape(picture, size()));
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label == m_ui->Image1)
            continue;
        // The picture under the labels is the drag handle, also where text lies on it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Sized to the caption in the user's language, so none is cut off.
        label->adjustSize();
    }
    // The clock's box and the close button's spot are painted into the picture,
    // which reads the same in every language: they stay where it has them.
    KeepDesignedPosition(m_ui->Label1);
    KeepDesignedPosition(m_ui->SpeedButton3);
    m_ui->SpeedButton3->setIcon(CloseGlyph());
    connect(m_ui->SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);

    buildTrayMenu();
    buildTrayIcon();

    m_aboutForm = std::make_unique<TAboutForm>();

    if (!m_engine.notifier()) {
        m_trayNotifier = std::make_unique<TrayNotifier>(TrayIcon1, m_services.desktopNotifier);
        m_engine.setNotifier(m_trayNotifier.get());
    }
    connectEngine();
}

void TForm1::connectEngine() {
    connect(&m_engine, &MonitorEngine::connectionFieldsChanged, this,
            &TForm1::ShowConnectionFields);
    connect(&m_engine, &MonitorEngine::iconIndexChanged, this, &TForm1::setIconIndex);
    connect(&m_engine, &MonitorEngine::liveValuesChanged, this, &TForm1::RefreshLiveLabels);
    connect(&m_engine, &MonitorEngine::usageChanged, this, [this] {
        showUsageLimit();
        // The hint can only change with a tick, so refreshing it here keeps it as
        // current as asking on every hover would (Qt reports no hover over a tray icon).
        TrayIcon1MouseMove();
    });
    connect(&m_engine, &MonitorEngine::autoUpdateChanged, AutoUpdate1, &QAction::setChecked);
    connect(&m_engine, &MonitorEngine::startupError, this,
            [this](const QString& text) { showMessage(QMessageBox::Critical, text); });
    connect(&m_engine, &MonitorEngine::appendFailed, this, &TForm1::showMessageWithoutWaiting);
}

// The tray icon's menu, a menu of actions rather than a designed form.
void TForm1::buildTrayMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const QString& caption) {
        QAction* action = PopupMenu1->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    About1 = item("About1", tr("&About"));
    AutoUpdate1 = item("AutoUpdate1", tr("A&uto Update"));
    AutoUpdate1->setCheckable(true);
    AutoUpdate1->setChecked(true);
    UsageLimit1 = item("UsageLimit1", tr("Usage &Limit…"));
    Update1 = item("Update1", tr("&Check for Update"));
    RestoreStatus1 = item("RestoreStatus1", tr("&Restore Status"));
    RunVarscanner1 = item("RunVarscanner1", tr("Run &Varscanner"));
    ShutdownVarnel1 = item("ShutdownVarnel1", tr("&Close"));
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);
    connect(AutoUpdate1, &QAction::triggered, this, &TForm1::AutoUpdate1Click);
    connect(UsageLimit1, &QAction::triggered, this, &TForm1::UsageLimit1Click);
    connect(Update1, &QAction::triggered, this, &TForm1::Update1Click);
    connect(RestoreStatus1, &QAction::triggered, this, &TForm1::RestoreStatus1Click);
    connect(RunVarscanner1, &QAction::triggered, this, &TForm1::RunVarscanner1Click);
    connect(ShutdownVarnel1, &QAction::triggered, this, &TForm1::ShutdownVarnel1Click);
}

void TForm1::buildTrayIcon() {
    ImageList1 = {varnel::TrayIcon(0), varnel::TrayIcon(1)};
    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setContextMenu(PopupMenu1);
    setIconIndex(0);
    TrayIcon1MouseMove();
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    RestoreStatus1Click();
            });
    // Without a notification area the icon simply stays unseen; the monitor
    // goes on sampling and logging all the same.
    TrayIcon1->show();
}

TForm1::~TForm1() {
    // The engine may go on without its window.
    if (m_trayNotifier && m_engine.notifier() == m_trayNotifier.get())
        m_engine.setNotifier(nullptr);
}

void TForm1::showMessage(QMessageBox::Icon icon, const QString& text) {
    if (m_services.showMessage) {
        m_services.showMessage(icon, text);
        return;
    }
    QMessageBox box(icon, tr("Varnel"), text, QMessageBox::Ok);
    box.exec();
}

void TForm1::showMessageWithoutWaiting(const QString& text) {
    if (m_services.showMessage) {
        m_services.showMessage(QMessageBox::NoIcon, text);
        return;
    }
    // A box that waited for OK would hold Timer1 (Qt never runs a timer's
    // handler inside itself): connections would go unseen until the user came
    // back. One box stands for every failure until it is dismissed.
    if (m_failureBox) {
        m_failureBox->raise();
        return;
    }
    m_failureBox = new QMessageBox(QMessageBox::NoIcon, tr("Varnel"), text, QMessageBox::Ok);
    m_failureBox->setAttribute(Qt::WA_DeleteOnClose);
    m_failureBox->setWindowModality(Qt::NonModal);
    m_failureBox->show();
}

const ConnectionTracker& TForm1::tracker() const {
    return m_engine.tracker();
}

QTimer* TForm1::timer() const {
    return m_engine.timer();
}

void TForm1::setIconIndex(int index) {
    // Setting the same picture again would make some trays redraw the icon.
    if (index == m_iconIndex)
        return;
    m_iconIndex = index;
    TrayIcon1->setIcon(ImageList1.value(index));
}

void TForm1::ShowConnectionFields() {
    const ConnectionRecord& record = m_engine.tracker().CurrentRecord;
    SetLabel(m_ui->ConnectionName, FromRecord(record.ConnectionName.text()));
    SetLabel(m_ui->Speed,
             QString::fromStdString(FormatBitRate(record.Speed)) + QStringLiteral("bps"));
    SetLabel(m_ui->PhoneNumber, FromRecord(record.PhoneNumber.text()));
    SetLabel(m_ui->DeviceType, FromRecord(record.DeviceType.text()));
    SetLabel(m_ui->DeviceName, FromRecord(record.DeviceName.text()));
    SetLabel(m_ui->username, FromRecord(record.Username.text()));
}

void TForm1::RefreshLiveLabels() {
    if (!isVisible() || Dragging)
        return;
    const ConnectionRecord& record = m_engine.tracker().CurrentRecord;
    SetLabel(m_ui->Duration, QString::fromStdString(FormatDuration(record.Duration)));
    SetLabel(m_ui->SendRate,
             QString::fromStdString(FormatByteCount(record.BytesSent)) + QStringLiteral("B"));
    SetLabel(m_ui->RecRate,
             QString::fromStdString(FormatByteCount(record.BytesReceived)) + QStringLiteral("B"));
    SetLabel(m_ui->Label1, DateTimeText(m_engine.now()));
}

void TForm1::Timer1Timer() {
    m_engine.tick();
}

void TForm1::TrayIcon1MouseMove() {
    if (m_engine.tracker().IsConnected) {
        const ConnectionRecord& record = m_engine.tracker().CurrentRecord;
        TrayIcon1->setToolTip(tr("Connection:   %1\nDuration:   %2")
                                  .arg(FromRecord(record.ConnectionName.text()),
                                       QString::fromStdString(FormatDuration(record.Duration))));
    } else {
        TrayIcon1->setToolTip(tr("Not Connected."));
    }
    // The first hint is set before the limit is read.
    const UsageLimitWatch* usageLimit = m_engine.usageLimit();
    const QString use = usageLimit ? usageLimit->useText() : QString();
    if (!use.isEmpty())
        TrayIcon1->setToolTip(TrayIcon1->toolTip() + tr("\nThis Month:   ") + use);
}

void TForm1::showUsageLimit() {
    // The one free place of the panel, empty in the design: without a limit
    // the window is as designed.
    const UsageLimitWatch* usageLimit = m_engine.usageLimit();
    const bool limited = usageLimit && usageLimit->limit().isSet();
    m_ui->LimitCaption->setVisible(limited);
    m_ui->LimitUsed->setVisible(limited);
    if (limited)
        SetLabel(m_ui->LimitUsed, tr("%1%").arg(usageLimit->usedPercent()));
}

void TForm1::RestoreStatus1Click() {
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    m_engine.setTickInterval(kShownTickInterval);
    Timer1Timer();
    raise();
    activateWindow();
}

void TForm1::showEvent(QShowEvent* event) {
    if (!m_centred) {
        m_centred = true;
        CentreOnScreen(this);
    }
    QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (ShutdownRequested) {
        event->accept();
        TrayIcon1->hide();
        QCoreApplication::quit();
        return;
    }
    event->ignore();
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    m_engine.setTickInterval(kHiddenTickInterval);
    Dragging = false;
}

void TForm1::SpeedButton3Click() {
    close();
}

void TForm1::ShutdownVarnel1Click() {
    // The user's Close logs nothing for a connection still up, now or later.
    m_engine.discardCheckpoint();
    ShutdownRequested = true;
    close();
}

void TForm1::About1Click() {
    m_aboutForm->exec();
}

// AutoUpdate1 is checkable, so by the time this runs the item has toggled its
// own checked state; what is left is storing it.
void TForm1::AutoUpdate1Click() {
    if (!m_engine.setAutoUpdate(AutoUpdate1->isChecked()))
        showMessage(QMessageBox::NoIcon, tr(kCouldNotConfigureSettings));
}

// The dialog is not modal: the status window is hidden most of the time, and
// the timer must go on while the user thinks about a number.
void TForm1::UsageLimit1Click() {
    if (!m_usageLimitForm) {
        m_usageLimitForm = std::make_unique<TUsageLimitForm>();
        connect(m_usageLimitForm.get(), &QDialog::accepted, this, &TForm1::usageLimitChosen);
    }
    if (!m_usageLimitForm->isVisible()) {
        m_usageLimitForm->setLimit(m_engine.usageLimit()->limit());
        m_usageLimitForm->setRefusedValues(m_engine.refusedSettings());
    }
    m_usageLimitForm->show();
    m_usageLimitForm->raise();
    m_usageLimitForm->activateWindow();
}

void TForm1::usageLimitChosen() {
    if (!m_engine.setUsageLimit(m_usageLimitForm->limit()))
        showMessage(QMessageBox::NoIcon, tr(kCouldNotConfigureSettings));
    m_engine.refreshUsageLimit();
}

void TForm1::Update1Click() {
    m_engine.startUpdater();
}

void TForm1::RunVarscanner1Click() {
    SpeedButton1Click();
}

void TForm1::SpeedButton1Click() {
    m_engine.startViewer();
}

void TForm1::Image1MouseDown(int X, int Y) {
    DragStartX = X;
    DragStartY = Y;
    Dragging = true;
}

void TForm1::Image1MouseMove(int X, int Y) {
    if (!Dragging)
        return;
    move(x() + (X - DragStartX), y() + (Y - DragStartY));
}

void TForm1::Image1MouseUp() {
    Dragging = false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->Image1) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
                Image1MouseDown(p.x(), p.y());
                return true;
            }
            case QEvent::MouseMove: {
                const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
                Image1MouseMove(p.x(), p.y());
                return true;
            }
            case QEvent::MouseButtonRelease:
                Image1MouseUp();
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace varnel
