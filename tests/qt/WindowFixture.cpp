/*
 * Drives the main window through its real widgets, queuing dialog answers before a click, and
 * turns memo text and files into values tests can compare.
 */
#include "WindowFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace bytecarve::test {

std::unique_ptr<TForm1> ShowMainWindow() {
    auto form = std::make_unique<TForm1>();
    form->show();
    form->activateWindow();
    // A timeout only logs a warning; the form is still returned.
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("main window did not become active");
    return form;
}

void Click(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void OpenThroughDialog(TForm1& form, const QString& path, BoxSeen* box) {
    ModalScript script;
    // Scripted before the click, which may not return until the dialog closes.
    script.AcceptFile(path);
    if (box != nullptr)
        script.CloseBox(box);
    Click(form.btOpen);
}

void SetRange(TForm1& form, const QString& start, const QString& end, const QString& size) {
    form.Edit2->setText(start);
    form.Edit3->setText(end);
    form.Edit4->setText(size);
}

QStringList MemoLines(const TForm1& form) {
    QString text = form.Memo1->toPlainText();
    // Splitting empty text would yield one empty string, so an empty memo is mapped to zero lines.
    return text.isEmpty() ? QStringList() : text.split('\n');
}

QString MakeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write also aborts the whole test program.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot make test file %s", qPrintable(path));
    return path;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // An unopenable file and an empty one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace bytecarve::test
