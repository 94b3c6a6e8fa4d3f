#include "FileDialogs.h"

namespace bytecarve {

QFileDialog* FileDialog(QFileDialog*& dialog, QWidget* owner, const char* name,
                        QFileDialog::AcceptMode mode) {
    if (dialog != nullptr)
        return dialog;
    dialog = new QFileDialog(owner);
    dialog->setObjectName(name);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

bool RunFileDialog(QFileDialog* dialog, const QString& startName, QString& fileName) {
    if (!startName.isEmpty())
        dialog->selectFile(startName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return false;
    fileName = dialog->selectedFiles().constFirst();
    return true;
}

} // namespace bytecarve
