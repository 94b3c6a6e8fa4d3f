#include "FileDialogs.h"

#include "FramePlacement.h"

#include <QShowEvent>

namespace bytecarve {

namespace {

// A file dialog whose frame stands centred over its owner's. Left to
// itself, Qt centres the dialog but then leaves its place to the window
// manager, which may put it anywhere (openbox: the top-left corner).
class CentredFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        if (!event->spontaneous() && parentWidget() != nullptr)
            CentreFrameOn(*this, parentWidget()->window()->frameGeometry());
    }
};

} // namespace

QFileDialog* FileDialog(QFileDialog*& dialog, QWidget* owner, const char* name,
                        QFileDialog::AcceptMode mode) {
    if (dialog != nullptr)
        return dialog;
    dialog = new CentredFileDialog(owner);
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
