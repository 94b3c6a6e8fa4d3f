#include "QtWindowFace.h"

#include "FileDialogs.h"
#include "MessageBoxes.h"
#include "Unit1.h"
#include "WindowControls.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace bytecarve {

namespace {

// Paths go to the logic as the file system takes them, and come back
// decoded the same way.
std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString ShownPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool AskPath(QFileDialog* dialog, const std::string& startName, std::string& path) {
    QString chosen;
    if (!RunFileDialog(dialog, ShownPath(startName), chosen))
        return false;
    path = LocalPath(chosen);
    return true;
}

} // namespace

QLineEdit* QtWindowFace::Field(WindowField field) const {
    const std::string_view name = ControlOf(field).name;
    return form_.findChild<QLineEdit*>(QString::fromUtf8(name.data(), qsizetype(name.size())));
}

std::string QtWindowFace::FieldText(WindowField field) const {
    return Field(field)->text().toStdString();
}

void QtWindowFace::SetFieldText(WindowField field, const std::string& text) {
    Field(field)->setText(QString::fromStdString(text));
}

void QtWindowFace::ClearField(WindowField field) {
    Field(field)->clear();
}

void QtWindowFace::AppendLog(const std::string& line) {
    form_.Memo1->appendPlainText(QString::fromStdString(line));
}

void QtWindowFace::ShowMessage(const std::string& text) {
    bytecarve::ShowMessage(QString::fromStdString(text));
}

bool QtWindowFace::AskPathToOpen(const std::string& startName, std::string& path) {
    return AskPath(FileDialog(form_.OpenDialog1, &form_, "OpenDialog1", QFileDialog::AcceptOpen),
                   startName, path);
}

bool QtWindowFace::AskPathToSave(const std::string& startName, std::string& path) {
    return AskPath(FileDialog(form_.SaveDialog1, &form_, "SaveDialog1", QFileDialog::AcceptSave),
                   startName, path);
}

void QtWindowFace::BeginBusy() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A popup the dialog left open (its name box's completion list) goes too.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    // The long work that follows holds the event loop. Before it starts, the
    // window is drawn whole, where the file dialog stood included, and the
    // busy pointer reaches the screen. Only the window system's own events
    // are taken here: the user's input waits until the command has ended.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    form_.repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtWindowFace::EndBusy() {
    QApplication::restoreOverrideCursor();
}

void QtWindowFace::CloseWindow() {
    form_.close();
}

} // namespace bytecarve
