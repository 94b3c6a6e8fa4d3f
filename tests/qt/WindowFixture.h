#pragma once
// Helpers shared by the window tests: a fresh main window per test and the
// commands driven through the real buttons and dialogs.

#include "ModalScript.h"
#include "Unit1.h"

#include <QStringList>
#include <memory>

namespace bytecarve::test {

// Creates the main window, shows it and waits until it is active.
std::unique_ptr<TForm1> ShowMainWindow();

// Presses a button with the mouse.
void Click(QWidget* button);

// Presses "Open Source File" and answers the dialog with path. Message boxes
// that the command shows are recorded in box (if given).
void OpenThroughDialog(TForm1& form, const QString& path, BoxSeen* box = nullptr);

// Fills the three address fields (pasted, so the key filter does not apply).
void SetRange(TForm1& form, const QString& start, const QString& end, const QString& size);

QStringList MemoLines(const TForm1& form);

// Makes a file of the given bytes and returns its path.
QString MakeFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

} // namespace bytecarve::test
