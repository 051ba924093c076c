#include "gui/RightToLeft.h"
#include "platform/SingleInstance.h"
#include "updater/core/UpdateKey.h"
#include "updater/ui/UpdateForm.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <exception>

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
    QApplication app(argc, argv);
    varnel::UseUserLanguage(QStringLiteral("updater"));

    // Taken before the arguments are looked at, so a silent start is refused too.
    varnel::SingleInstance instance(varnel::kSingleInstanceName);
    if (!instance.isFirst()) {
        QMessageBox::warning(nullptr,
                             varnel::TUpdateForm::text(QT_TRANSLATE_NOOP("TUpdateForm", "Warning")),
                             varnel::TUpdateForm::text(varnel::kOnlyOneInstanceText));
        return 0;
    }

    try {
        const bool silent = varnel::TUpdateForm::IsSilentStart(arguments);
        QApplication::setApplicationDisplayName(varnel::TUpdateForm::text(varnel::kAppTitle));
        varnel::TUpdateForm form;
        varnel::UpdateForm = &form;
        form.Silent = silent;
        if (!silent) {
            form.show();
            return QApplication::exec();
        }
        form.Button1Click();
        // The window appears only when a download has started; otherwise the
        // check has already said all there is to say.
        if (!form.isVisible())
            return 0;
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, varnel::TUpdateForm::text(varnel::kAppTitle),
                              QString::fromStdString(e.what()));
        return 1;
    }
}
