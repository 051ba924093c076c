#pragma once

#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QMenu;
class QSystemTrayIcon;
class QTimer;

// uic names the namespace of the generated classes.
namespace Ui {
class TForm1;
}  // namespace Ui

namespace varnel {

class ConnectionTracker;
class DesktopNotifier;
class MonitorEngine;
class TAboutForm;
class TUsageLimitForm;

// What the status window needs beside its engine. main() leaves both empty on
// a desktop; tests record the messages.
struct MonitorWindowServices {
    // Message box with the application title; a real box when empty (modal,
    // except for a failed append, whose box is not waited for).
    std::function<void(QMessageBox::Icon, const QString&)> showMessage;
    // Where the usage limit's warnings go when the notification area cannot
    // show the tray icon's messages, for an engine that has no notifier of its
    // own. Not owned; nothing is shown there when null.
    DesktopNotifier* desktopNotifier = nullptr;
};

// The status window: a borderless window shaped by its picture that shows the
// connection in progress, plus the tray icon with its menu. It shows what its
// engine emits; the engine's Timer1 ticks drive everything.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The engine outlives the window. Build the window before engine.start(),
    // so that it shows start-up messages and takes the limit's warnings.
    explicit TForm1(MonitorEngine& engine, MonitorWindowServices services = {},
                    QWidget* parent = nullptr);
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

    const ConnectionTracker& tracker() const;
    TAboutForm* aboutForm() const { return m_aboutForm.get(); }
    // Made at the first "Usage Limit…"; null before.
    TUsageLimitForm* usageLimitForm() const { return m_usageLimitForm.get(); }
    QSystemTrayIcon* trayIcon() const { return TrayIcon1; }
    QMenu* popupMenu() const { return PopupMenu1; }
    // The engine's Timer1; the window sets its interval as it shows and hides.
    QTimer* timer() const;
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
    void buildTrayMenu();
    void buildTrayIcon();
    void connectEngine();
    void setIconIndex(int index);
    void showMessage(QMessageBox::Icon icon, const QString& text);
    void usageLimitChosen();
    // The month's use against the limit, in the window and (through the hint)
    // the tray.
    void showUsageLimit();
    // For messages that come from a tick: shown, not waited for.
    void showMessageWithoutWaiting(const QString& text);

    std::unique_ptr<Ui::TForm1> m_ui;
    MonitorEngine& m_engine;
    MonitorWindowServices m_services;
    std::unique_ptr<TAboutForm> m_aboutForm;
    std::unique_ptr<TUsageLimitForm> m_usageLimitForm;
    std::unique_ptr<DesktopNotifier> m_trayNotifier;
    bool m_centred = false;
    int m_iconIndex = -1;
    QPointer<QMessageBox> m_failureBox;  // the open "could not write" box, if any
    QList<QIcon> ImageList1;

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

}  // namespace varnel
