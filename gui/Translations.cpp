#include "gui/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace varnel {

bool PersianWanted(const QLocale& locale) {
    // The first entry is the language messages are read in; the numeric and
    // date settings may well name another country.
    const QStringList languages = locale.uiLanguages();
    if (languages.isEmpty())
        return locale.language() == QLocale::Persian;
    return QLocale(languages.first()).language() == QLocale::Persian;
}

QString TranslationFolder(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("translations"));
}

bool LoadProgramTranslation(QTranslator& translator, const QString& program,
                            const QString& programFolder) {
    return translator.load(program + QStringLiteral("_fa"), TranslationFolder(programFolder));
}

bool InstallProgramTranslation(const QString& program) {
    auto* application = QCoreApplication::instance();
    if (!application || !PersianWanted())
        return false;
    auto* own = new QTranslator(application);
    if (!LoadProgramTranslation(*own, program, QCoreApplication::applicationDirPath())) {
        // Qt's own alone would turn the windows right to left around English texts.
        delete own;
        return false;
    }
    auto* qtOwn = new QTranslator(application);
    if (qtOwn->load(QStringLiteral("qtbase_fa"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtOwn);
    else
        delete qtOwn;
    // Installed last, so the program's texts win over Qt's where both have one.
    QCoreApplication::installTranslator(own);
    return true;
}

}  // namespace varnel
