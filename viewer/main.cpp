#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <exception>

#include "gui/RightToLeft.h"
#include "logs/LogTexts.h"
#include "viewer/ui/MainForm.h"
#include "viewer/ui/ViewerTitle.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    varnel::UseUserLanguage(QStringLiteral("varscan"));
    try {
        // The installed menu entry and icon, so the task bar shows the viewer's own.
        QGuiApplication::setDesktopFileName(QStringLiteral("varscan"));
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("varscan")));
        // Linux hands the command line over split into arguments; joined again
        // they give the one text the viewer takes as the path of a log.
        varnel::StartVarscan(varnel::CommandLineText(QCoreApplication::arguments()));
        const int result = app.exec();
        delete varnel::Form1;
        return result;
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, varnel::ViewerTitle(), QString::fromLocal8Bit(error.what()));
        return 0;
    }
}
