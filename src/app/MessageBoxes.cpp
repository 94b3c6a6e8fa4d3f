#include "MessageBoxes.h"

#include "Application.h"

#include <QMessageBox>
#include <QPushButton>

namespace bytecarve {

namespace {

void RunBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, kApplicationTitle, text, QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace

void ShowMessage(const QString& text) {
    RunBox(QMessageBox::NoIcon, text);
}

void ShowErrorBox(const QString& text) {
    RunBox(QMessageBox::Critical, text);
}

} // namespace bytecarve
