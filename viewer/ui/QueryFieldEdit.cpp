#include "viewer/ui/QueryFieldEdit.h"

#include <QKeyEvent>

namespace varnel {

namespace {

bool IsCharacterKey(const QKeyEvent* event) {
    // The keys that deliver a character to an edit, Backspace and Enter included;
    // Tab moves the focus before an edit sees it and Delete carries no character.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab ||
        event->key() == Qt::Key_Delete)
        return false;
    return !event->text().isEmpty();
}

// Moves the focus to the next control in tab order that can take it by Tab,
// selecting an edit's text as a Tab would.
void FocusNextFrom(QWidget* from) {
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (w->window() != from->window())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
            w->focusProxy() == nullptr) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

}  // namespace

QueryFieldEdit::QueryFieldEdit(QWidget* parent) : QLineEdit(parent) {}

void QueryFieldEdit::keyPressEvent(QKeyEvent* event) {
    // The length before the key decides; the key itself still reaches this edit.
    const bool hop = IsCharacterKey(event) && text().length() == m_hopLength;
    QLineEdit::keyPressEvent(event);
    if (hop)
        FocusNextFrom(this);
    // Enter ends here: passed on to the form it would press the button the
    // focus may just have moved to.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

}  // namespace varnel
