// Loaded into an unmodified program with LD_PRELOAD, this drives and reads its
// widgets from a small script, so end-to-end tests can exercise the real
// executables. The script is named by VARNEL_PROBE_<program file name>, so a
// program started by another one (which inherits LD_PRELOAD) runs its own.
//
// Script lines (run in order on the program's own event loop):
//   wait MS                   pause
//   trigger TEXT              trigger the first QAction whose text is TEXT
//   click OBJECTNAME          click the button of that object name
//   waitfor OBJECTNAME TEXT   wait (up to 60 s) until that widget's text contains TEXT
//   dump PATH                 write every named widget's state to PATH, each
//                             control keyed "Window/Name" by its top-level window,
//                             with its layout direction and its geometry in its parent
// OBJECTNAME may be "Window/Name" to pick a control of one window.
//   answer TEXT               from now on, message boxes are answered with the
//                             button whose text is TEXT (default: the default button)
//   hold                      from now on, message boxes are recorded but left open
//   quit                      end the program
// Every message box that appears is recorded in VARNEL_PROBE_LOG (one line each)
// and answered.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

class Probe : public QObject {
public:
    explicit Probe(QStringList lines) : m_lines(std::move(lines)) {
        m_messageLog = qEnvironmentVariable("VARNEL_PROBE_LOG");
        connect(&m_watch, &QTimer::timeout, this, [this] { answerMessageBoxes(); });
        m_watch.start(50);
        QTimer::singleShot(0, this, [this] { step(); });
    }

private:
    QStringList m_lines;
    int m_next = 0;
    QTimer m_watch;
    QString m_messageLog;
    QString m_answer;
    bool m_hold = false;
    int m_waitedMs = 0;

    static QString widgetText(QWidget* w) {
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text();
        if (auto* bar = qobject_cast<QProgressBar*>(w))
            return QStringLiteral("%1/%2").arg(bar->value()).arg(bar->maximum());
        return w->windowTitle();
    }

    // "Window/Name" picks a control of one window; a plain name the first match.
    static QWidget* findWidget(const QString& path) {
        const QString window = path.contains('/') ? path.section('/', 0, 0) : QString();
        const QString name = path.section('/', -1);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!window.isEmpty() && top->objectName() != window)
                continue;
            if (top->objectName() == name)
                return top;
            // A dialog owned by a window is its child object but a window of its own.
            for (QWidget* w : top->findChildren<QWidget*>(name))
                if (w->window() == top)
                    return w;
        }
        return nullptr;
    }

    void record(const QString& line) {
        if (m_messageLog.isEmpty())
            return;
        QFile file(m_messageLog);
        if (file.open(QIODevice::Append | QIODevice::Text))
            QTextStream(&file) << QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                               << ": " << line << "\n";
    }

    void answerMessageBoxes() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible() || box->property("probeAnswered").toBool())
                continue;
            box->setProperty("probeAnswered", true);
            record("message " + box->text());
            if (m_hold)
                continue;
            QAbstractButton* chosen = box->defaultButton();
            for (QAbstractButton* b : box->buttons())
                if (!m_answer.isEmpty() && b->text() == m_answer)
                    chosen = b;
            if (!chosen && !box->buttons().isEmpty())
                chosen = box->buttons().first();
            QPointer<QAbstractButton> target = chosen;
            QTimer::singleShot(0, box, [target] {
                if (target)
                    target->click();
            });
        }
    }

    void dump(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return;
        QTextStream out(&file);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QList<QWidget*> all = top->findChildren<QWidget*>();
            all.prepend(top);
            for (QWidget* w : all) {
                if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") ||
                    w->window() != top)
                    continue;
                const QString key =
                    w == top ? w->objectName() : top->objectName() + "/" + w->objectName();
                out << key << "\t" << w->metaObject()->className() << "\t"
                    << (w->isVisible() ? "visible" : "hidden") << "\t"
                    << widgetText(w).replace('\n', "\\n") << "\t"
                    << (w->layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr") << "\t"
                    << QStringLiteral("%1,%2,%3,%4")
                           .arg(w->x())
                           .arg(w->y())
                           .arg(w->width())
                           .arg(w->height())
                    << "\n";
                if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
                    auto* model = view->model();
                    for (int c = 0; c < model->columnCount(); ++c)
                        out << key << ".header\t" << c << "\t"
                            << model->headerData(c, Qt::Horizontal).toString() << "\n";
                    for (int r = 0; r < model->rowCount(); ++r) {
                        QStringList cells;
                        for (int c = 0; c < model->columnCount(); ++c)
                            cells << model->data(model->index(r, c)).toString();
                        out << key << ".row\t" << r << "\t" << cells.join("\t") << "\n";
                    }
                }
            }
        }
        out << "end\n";
    }

    void step() {
        while (m_next < m_lines.size()) {
            const QString line = m_lines[m_next].trimmed();
            const QString verb = line.section(' ', 0, 0);
            const QString rest = line.section(' ', 1);
            if (verb == "wait") {
                ++m_next;
                QTimer::singleShot(rest.toInt(), this, [this] { step(); });
                return;
            }
            if (verb == "waitfor") {
                QWidget* w = findWidget(rest.section(' ', 0, 0));
                if ((!w || !widgetText(w).contains(rest.section(' ', 1))) && m_waitedMs < 60000) {
                    m_waitedMs += 100;
                    QTimer::singleShot(100, this, [this] { step(); });
                    return;
                }
                m_waitedMs = 0;
            } else if (verb == "trigger") {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    bool done = false;
                    for (QAction* a : top->findChildren<QAction*>())
                        if (a->text() == rest) {
                            record("trigger " + rest);
                            QTimer::singleShot(0, a, [a] { a->trigger(); });
                            done = true;
                            break;
                        }
                    if (done)
                        break;
                }
            } else if (verb == "click") {
                if (auto* b = qobject_cast<QAbstractButton*>(findWidget(rest))) {
                    record("click " + rest);
                    QTimer::singleShot(0, b, [b] { b->click(); });
                }
            } else if (verb == "dump") {
                dump(rest);
            } else if (verb == "answer") {
                m_answer = rest;
            } else if (verb == "hold") {
                m_hold = true;
            } else if (verb == "quit") {
                record("quit");
                QCoreApplication::quit();
            }
            ++m_next;
            if (verb == "trigger" || verb == "click") {
                // Let the action run (it may open a modal loop) before going on.
                QTimer::singleShot(50, this, [this] { step(); });
                return;
            }
        }
    }
};

void CreateProbe() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString scriptPath = qEnvironmentVariable(("VARNEL_PROBE_" + program).toUtf8());
    QStringList lines;
    if (!scriptPath.isEmpty()) {
        QFile file(scriptPath);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    new Probe(lines);  // lives as long as the program
}

// Runs inside the application object's constructor: wait for the event loop.
void StartProbe() {
    QTimer::singleShot(0, QCoreApplication::instance(), CreateProbe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
