#include "gui/RightToLeft.h"
#include "platform/SingleInstance.h"
#include "updater/core/ApplyUpdate.h"
#include "updater/core/SilentRunHandOver.h"
#include "updater/core/UpdateKey.h"
#include "updater/ui/UpdateForm.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

int main(int argc, char* argv[]) {
    // Answered without a display: which version this is and whether it applies
    // updates, and with which key.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Updater %s\n%s\n", VARNEL_VERSION_TEXT,
                    varnel::UpdateKeyDescription(varnel::BuiltInUpdateKeyKind()));
        return 0;
    }
    // The command line as given: the application object takes its own options
    // (such as "-reverse") out of argv, and those count as further arguments.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A monitor running without windows (a server, the user unit after logout)
    // still starts a silent check at each connection; with no display to show
    // on, the check runs offscreen instead of aborting with the platform's
    // complaints on the monitor's standard error.
    const bool silent = varnel::TUpdateForm::IsSilentStart(arguments);
    if (silent && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    varnel::UseUserLanguage(QStringLiteral("updater"));

    // Taken before the arguments are looked at, so a silent start is refused too.
    // A start by the user that finds a silent run holding it takes that run over
    // instead: the run comes forward, and this start has nothing more to do.
    std::optional<varnel::SingleInstance> instance(std::in_place, varnel::kSingleInstanceName);
    if (!instance->isFirst()) {
        const varnel::HandOver handOver =
            silent ? varnel::HandOver::Refused
                   : varnel::AskSilentRunToHandOver(varnel::kSingleInstanceName,
                                                    std::chrono::seconds(5));
        if (handOver == varnel::HandOver::TakenOver)
            return 0;
        if (handOver == varnel::HandOver::LockFreed)
            instance.emplace(varnel::kSingleInstanceName);
        if (!instance->isFirst()) {
            QMessageBox::warning(
                nullptr, varnel::TUpdateForm::text(QT_TRANSLATE_NOOP("TUpdateForm", "Warning")),
                varnel::TUpdateForm::text(varnel::kOnlyOneInstanceText));
            return 0;
        }
    }

    // What a run killed while it replaced files left is finished or taken back
    // before anything else: the installation is one whole set again.
    varnel::RecoverInterruptedUpdate();

    try {
        QApplication::setApplicationDisplayName(varnel::TUpdateForm::text(varnel::kAppTitle));
        std::optional<varnel::SilentRunMark> mark;
        varnel::UpdaterServices services = varnel::DefaultUpdaterServices();
        if (!silent)
            varnel::ForgetSilentRun(varnel::kSingleInstanceName);
        if (silent) {
            mark.emplace(varnel::kSingleInstanceName);
            services.takeOverRequested = &varnel::SilentRunMark::takeOverRequested;
        }
        varnel::TUpdateForm form(std::move(services));
        varnel::UpdateForm = &form;
        form.Silent = silent;
        if (!silent) {
            form.show();
            return QApplication::exec();
        }
        form.Button1Click();
        if (form.checking()) {
            QEventLoop checked;
            QObject::connect(&form, &varnel::TUpdateForm::checkFinished, &checked,
                             &QEventLoop::quit);
            checked.exec();
        }
        form.rethrowCheckError();
        const bool takenOver = varnel::SilentRunMark::takeOverRequested();
        if (takenOver)
            form.TakeOver();
        // The window appears only when a download has started; otherwise the
        // check has already said all there is to say.
        if (!form.isVisible())
            return 0;
        QTimer comeForward;
        if (!takenOver) {
            QObject::connect(&comeForward, &QTimer::timeout, &form, [&form, &comeForward] {
                if (varnel::SilentRunMark::takeOverRequested()) {
                    comeForward.stop();
                    form.TakeOver();
                }
            });
            comeForward.start(100);
        }
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, varnel::TUpdateForm::text(varnel::kAppTitle),
                              QString::fromStdString(e.what()));
        return 1;
    }
}
