#include "TypedKeyFilter.h"

#include "Application.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace bytecarve {

namespace {

// Ctrl (with or without Shift) makes a key a command, such as Ctrl+C or
// Ctrl+V, even where the platform sends the letter as its text: the field
// inserts no character for it, so it passes untouched.
bool IsShortcut(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
}

// Inserts a typed character that a key handler let through or put in place
// of the one typed; a dropped (0) or control character inserts nothing.
void InsertPrintable(QLineEdit* field, char32_t key) {
    if (key >= 32)
        field->insert(QString::fromUcs4(&key, 1));
}

} // namespace

void TypedKeyFilter::Route(QLineEdit* field, KeyHandler handler) {
    handlers_[field] = std::move(handler);
    field->installEventFilter(this);
    connect(field, &QObject::destroyed, this, [this](QObject* gone) { handlers_.erase(gone); });
}

// The field is taken as a line edit only for typing events: while it is
// being destroyed it still sends others, and it is no longer one then.
bool TypedKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const auto routed = handlers_.find(watched);
    if (routed == handlers_.end())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && !IsShortcut(static_cast<QKeyEvent*>(event)))
        return FilterKeyPress(static_cast<QLineEdit*>(watched), routed->second,
                              static_cast<QKeyEvent*>(event)->text());
    if (event->type() == QEvent::InputMethod)
        return FilterCommit(static_cast<QLineEdit*>(watched), routed->second,
                            static_cast<QInputMethodEvent*>(event));
    return false;
}

char32_t TypedKeyFilter::FilterTypedChar(const KeyHandler& handler, char32_t key) const {
    Guarded([&] { handler(key); });
    return key;
}

// Types text into the field character by character through its key
// handler: each character is measured against the field as it then stands,
// and what the handler lets through (or puts in its place) is inserted.
void TypedKeyFilter::TypeThroughHandler(QLineEdit* field, const KeyHandler& handler,
                                        const QString& text) const {
    for (const uint c : text.toUcs4())
        InsertPrintable(field, FilterTypedChar(handler, c));
}

// Returns true when the key press is consumed. A single character that the
// handler leaves as it is goes to the field in the usual way, so control
// characters keep their editing meaning (Backspace, Ctrl+V, ...).
bool TypedKeyFilter::FilterKeyPress(QLineEdit* field, const KeyHandler& handler,
                                    const QString& text) const {
    const QList<uint> chars = text.toUcs4();
    if (chars.isEmpty())
        return false;
    if (chars.size() > 1) {
        TypeThroughHandler(field, handler, text);
        return true;
    }
    const char32_t key = FilterTypedChar(handler, chars.front());
    if (key == chars.front())
        return false;
    InsertPrintable(field, key);
    return true;
}

// An input method inserts its committed text without a key press: the
// composition passes on without it, then each committed character is typed.
bool TypedKeyFilter::FilterCommit(QLineEdit* field, const KeyHandler& handler,
                                  QInputMethodEvent* event) const {
    if (event->commitString().isEmpty())
        return false;
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QCoreApplication::sendEvent(field, &composing);
    TypeThroughHandler(field, handler, event->commitString());
    return true;
}

} // namespace bytecarve
