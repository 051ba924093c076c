#pragma once

#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "common/DateTime.h"
#include "monitor/core/ConnectionTracker.h"
#include "monitor/core/MonitorSettings.h"
// Generated from MainForm.ui next to this file.
#include "ui_MainForm.h"

class QAction;
class QCloseEvent;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace varnel {
class DesktopNotifier;
class ProgramLauncher;
class RemoteAccessService;
class UsageLimitWatch;
}  // namespace varnel

class TAboutForm;
class TUsageLimitForm;

// What the monitor's main form works with. main() hands in the real ones;
// tests hand in a scripted service, a recording launcher and temporary files.
struct MonitorServices {
    varnel::RemoteAccessService* remoteAccess = nullptr;  // not owned
    varnel::ProgramLauncher* launcher = nullptr;          // not owned
    varnel::MonitorSettings* settings = nullptr;          // not owned
    varnel::MonitorPaths paths;
    std::string programFolder;  // where Updater and Varscan are started from
    // Local date and time; varnel::Now when empty.
    std::function<varnel::DateTime()> now;
    // Message box with the application title; a real box when empty (modal,
    // except for a failed append, whose box is not waited for).
    std::function<void(QMessageBox::Icon, const QString&)> showMessage;
    // The usage limit's warnings; the tray icon's messages, or the desktop's
    // notification service where the tray has none, when empty. Not owned.
    varnel::DesktopNotifier* notifier = nullptr;
};

// The status window: a borderless window shaped by its picture that shows the
// connection in progress, plus the tray icon with its menu. It owns the
// tracker, whose Timer1 ticks drive everything.
class TForm1 : public QWidget, private Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(MonitorServices services, QWidget* parent = nullptr);
    ~TForm1() override;

    // Tracker hand-overs.
    void ShowConnectionFields();
    void RefreshLiveLabels();

    // Event handlers, named after their controls.
    void Timer1Timer();
    void RestoreStatus1Click();
    void SpeedButton3Click();
    void ShutdownVarnel1Click();
    void About1Click();
    void AutoUpdate1Click();
    void UsageLimit1Click();
    void Update1Click();
    void RunVarscanner1Click();
    void SpeedButton1Click();
    void TrayIcon1MouseMove();
    void Image1MouseDown(int X, int Y);
    void Image1MouseMove(int X, int Y);
    void Image1MouseUp();

    varnel::ConnectionTracker& tracker() { return m_tracker; }
    TAboutForm* aboutForm() const { return m_aboutForm.get(); }
    // Made at the first "Usage Limit…"; null before.
    TUsageLimitForm* usageLimitForm() const { return m_usageLimitForm.get(); }
    QSystemTrayIcon* trayIcon() const { return TrayIcon1; }
    QMenu* popupMenu() const { return PopupMenu1; }
    QTimer* timer() const { return Timer1; }
    int iconIndex() const { return m_iconIndex; }

    bool ShutdownRequested = false;
    bool Dragging = false;
    int DragStartX = 0;
    int DragStartY = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void buildTrayMenu();
    void buildTrayIcon();
    void setIconIndex(int index);
    void appendRecord(const varnel::ConnectionRecord& record);
    void showMessage(QMessageBox::Icon icon, const QString& text);
    void usageLimitChosen();
    // The month's use against the limit, in the window and (through the hint)
    // the tray; warns at the thresholds.
    void refreshUsageLimit();
    // For messages that come from a tick: shown, not waited for.
    void showMessageWithoutWaiting(const QString& text);

    MonitorServices m_services;
    varnel::ConnectionTracker m_tracker;
    std::unique_ptr<TAboutForm> m_aboutForm;
    std::unique_ptr<TUsageLimitForm> m_usageLimitForm;
    std::unique_ptr<varnel::DesktopNotifier> m_trayNotifier;
    std::unique_ptr<varnel::UsageLimitWatch> m_usageLimit;
    bool m_centred = false;
    int m_iconIndex = -1;
    QPointer<QMessageBox> m_failureBox;  // the open "could not write" box, if any
    QList<QIcon> ImageList1;

    QTimer* Timer1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* About1 = nullptr;
    QAction* AutoUpdate1 = nullptr;
    QAction* UsageLimit1 = nullptr;
    QAction* Update1 = nullptr;
    QAction* RestoreStatus1 = nullptr;
    QAction* RunVarscanner1 = nullptr;
    QAction* ShutdownVarnel1 = nullptr;
};
