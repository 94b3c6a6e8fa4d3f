/*
 * Turns a list of planned answers into actions on the dialogs that appear while a command is
 * blocked inside them. The builders wrap their steps in a function and queue it through Then();
 * Poll() runs from the timer within the dialog's own event loop and hands the front entry to each
 * new modal window. The records passed in are written at that moment, so they must outlive the
 * dialog.
 */
#include "ModalScript.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace bytecarve::test {

namespace {

QLineEdit* NameBox(QWidget* dialog) {
    return dialog->findChild<QLineEdit*>("fileNameEdit");
}

void Record(QWidget* widget, FileDialogSeen* seen) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (seen == nullptr || dialog == nullptr)
        return;
    seen->shown = true;
    seen->nameBox = NameBox(dialog) ? NameBox(dialog)->text() : QString();
    seen->directory = dialog->directory().absolutePath();
    seen->title = dialog->windowTitle();
}

} // namespace

ModalScript::ModalScript() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
    timer_.start();
}

ModalScript::~ModalScript() = default;

ModalScript& ModalScript::Then(Answer answer) {
    answers_.push_back(std::move(answer));
    return *this;
}

ModalScript& ModalScript::AcceptFile(const QString& path, FileDialogSeen* seen) {
    return Then([path, seen](QWidget* widget) {
        Record(widget, seen);
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog == nullptr || NameBox(dialog) == nullptr) {
            widget->close();
            return;
        }
        NameBox(dialog)->setText(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    });
}

ModalScript& ModalScript::CancelFileDialog(FileDialogSeen* seen) {
    return Then([seen](QWidget* widget) {
        Record(widget, seen);
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
    });
}

ModalScript& ModalScript::CloseBox(BoxSeen* seen) {
    return Then([seen](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr) {
            // A window of the wrong kind is closed so that the test goes on; shown stays false for
            // the test to notice.
            widget->close();
            return;
        }
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->format = box->textFormat();
        seen->buttonCount = int(box->buttons().size());
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        seen->okIsDefaultAndEscape =
            ok != nullptr && box->defaultButton() == ok && box->escapeButton() == ok;
        if (ok != nullptr)
            ok->click();
        else
            box->done(0);
    });
}

void ModalScript::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        answered_ = nullptr;
        return;
    }
    // A dialog may still be up at the next tick after its answer; without this check it would use
    // up the answer meant for the next one.
    if (modal == answered_)
        return;
    answered_ = modal;
    if (answers_.empty()) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        unexpected_ << modal->windowTitle() + ": " + (box ? box->text() : QString());
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    // Taken off the queue before it runs, because an answer may spin the event loop and bring
    // Poll() back in.
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    answer(modal);
}

} // namespace bytecarve::test
