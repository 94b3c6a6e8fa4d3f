#pragma once
// Routes what typing sends to a line edit through a key handler before the
// edit sees it: the text of a key press, or the committed text of an input
// method, one character at a time. The handler lets a character through,
// puts another in its place, or sets it to 0 to drop it. Keys without text
// and shortcuts (Ctrl, Ctrl+Shift) pass untouched.

#include <QObject>
#include <functional>
#include <map>

class QInputMethodEvent;
class QLineEdit;

namespace bytecarve {

class TypedKeyFilter : public QObject {
public:
    using KeyHandler = std::function<void(char32_t& key)>;

    explicit TypedKeyFilter(QObject* parent) : QObject(parent) {}

    // Filters what is typed into field through handler, which runs inside
    // the handler guard (Guarded).
    void Route(QLineEdit* field, KeyHandler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    char32_t FilterTypedChar(const KeyHandler& handler, char32_t key) const;
    void TypeThroughHandler(QLineEdit* field, const KeyHandler& handler, const QString& text) const;
    bool FilterKeyPress(QLineEdit* field, const KeyHandler& handler, const QString& text) const;
    bool FilterCommit(QLineEdit* field, const KeyHandler& handler, QInputMethodEvent* event) const;

    std::map<QObject*, KeyHandler> handlers_;
};

} // namespace bytecarve
