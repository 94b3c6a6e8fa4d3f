#pragma once
// Answers the modal dialogs a command opens, in order, from a timer that
// polls QApplication::activeModalWidget(). A dialog that nobody expected is
// recorded and rejected, so a test fails instead of hanging.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

namespace bytecarve::test {

// What a message box showed before it was closed.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    int buttonCount = 0;
    bool okIsDefaultAndEscape = false;
};

// What a file dialog showed before it was answered.
struct FileDialogSeen {
    bool shown = false;
    QString nameBox;   // the file-name edit's text
    QString directory; // the folder it listed
    QString title;
};

class ModalScript : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;

    ModalScript();
    ~ModalScript() override;

    ModalScript& Then(Answer answer);
    // Types path into the file dialog's name box and confirms it.
    ModalScript& AcceptFile(const QString& path, FileDialogSeen* seen = nullptr);
    ModalScript& CancelFileDialog(FileDialogSeen* seen = nullptr);
    // Records a message box and presses its OK button.
    ModalScript& CloseBox(BoxSeen* seen);

    bool AllAnswered() const { return answers_.empty(); }
    const QStringList& Unexpected() const { return unexpected_; }

private:
    void Poll();

    QTimer timer_;
    std::deque<Answer> answers_;
    QStringList unexpected_;
    QPointer<QWidget> answered_; // the dialog being closed by the last answer
};

} // namespace bytecarve::test
