#pragma once

#include <QLocale>
#include <QString>

class QTranslator;

namespace varnel {

// The programs speak English, their source language, unless the user's first
// language for messages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) is Persian.
bool PersianWanted(const QLocale& locale = QLocale::system());

// Where a program's .qm files live: the "translations" folder beside the
// executable, in the build tree as in the installed folder.
QString TranslationFolder(const QString& programFolder);

// Loads `<program>_fa.qm` (program: "varnel", "varscan", "updater",
// "varnel-report") from TranslationFolder(programFolder).
bool LoadProgramTranslation(QTranslator& translator, const QString& program,
                            const QString& programFolder);

// For a running application: when Persian is wanted, installs the program's
// translation and Qt's own (the standard buttons of message boxes), if present.
// Returns whether the program's own translation was installed.
bool InstallProgramTranslation(const QString& program);

}  // namespace varnel
