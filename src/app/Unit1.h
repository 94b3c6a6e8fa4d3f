#pragma once
// The main window: two path fields, the log, three address fields with their
// labels, four command buttons and the two file dialogs.

#include "FormDescription.h"
#include "MemoryStream.h"
#include "QtWindowFace.h"
#include "WindowLogic.h"

#include <QMainWindow>
#include <memory>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace bytecarve {

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window hidden from its description, then runs FormCreate
    // (a failure there is shown and construction goes on). Throws
    // EFormDescriptionError when the description cannot be read or lacks a
    // control the window needs.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Built from the window's description (resources/TFORM1) and owned by
    // the window; the file dialogs are built when first needed.
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QLineEdit* Edit1;
    QPushButton* btOpen;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Edit5;
    QPushButton* btSave;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    QLabel* Label4;
    QPushButton* btClear;

    // Event handlers. Each ignores Sender and hands the command to the
    // window's logic (CarveWindowLogic). A key handler lets Key through
    // unchanged or sets it to 0 to drop it.
    void Button1Click(QObject* Sender);
    void Edit2KeyPress(QObject* Sender, char32_t& Key);
    void Edit3KeyPress(QObject* Sender, char32_t& Key);
    void Edit4KeyPress(QObject* Sender, char32_t& Key);
    void btOpenClick(QObject* Sender);
    void FormCreate(QObject* Sender);
    void btSaveClick(QObject* Sender);
    void btClearClick(QObject* Sender);

private:
    // Creates the controls the description lists, in its order, and binds
    // each field to the control of its name. Throws EFormDescriptionError
    // when the description lacks a control the window needs.
    void CreateComponents(const FormDescription& form);
    void BindFields(QWidget* client);
    void WireEvents();

    // What the handlers do, worked on these controls.
    QtWindowFace face_{*this};
    CarveWindowLogic logic_;
};

// The main window, set while the program runs.
extern TForm1* Form1;

// The content of the file opened last. Created by FormCreate, released by
// Exit; only the Open command empties or fills it.
extern std::unique_ptr<TMemoryStream> SourceStream;

} // namespace bytecarve
