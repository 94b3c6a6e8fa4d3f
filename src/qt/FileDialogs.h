#pragma once
// The window's file dialogs: built on first use, run modally.

#include <QFileDialog>
#include <QString>

namespace bytecarve {

// Returns dialog, building it first (owned by owner, named name) if it is
// still null: a file dialog costs more to build than the rest of the
// window, and start-up need not wait for it. It accepts a typed name of a
// file that does not exist, replaces an existing one without a question and
// adds no suffix; it stands with its frame centred over owner's.
QFileDialog* FileDialog(QFileDialog*& dialog, QWidget* owner, const char* name,
                        QFileDialog::AcceptMode mode);

// Runs the dialog with startName in its name box (left as it was when
// empty). True with the chosen path when the user confirmed one.
bool RunFileDialog(QFileDialog* dialog, const QString& startName, QString& fileName);

} // namespace bytecarve
