// Typing into the three address fields: hexadecimal digits only, at most 8
// by typing; pasting is unfiltered; Clear Adder Data empties them.

#include "WindowFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace bytecarve;
using namespace bytecarve::test;

namespace {

// Types text key by key; characters beyond ASCII arrive as a key press
// carrying the character as its text, as a keyboard layout sends them.
void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // keyClick with a char works out both the key and its text, which it can do for ASCII
        // only.
        if (c.unicode() < 128)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

// Every test drives a real main window through key, clipboard and input method events, then
// compares the text of its fields. Slots ending in _data supply the rows for the slot of the same
// name.
class AddressFieldTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and around each data row, so no
    // text carries over from one row to the next. The clipboard isn't reset, so tests that paste
    // fill it first.
    void init() { form = ShowMainWindow(); }
    void cleanup() { form.reset(); }

    void typing_data();
    void typing();
    void fullFieldWithSelectionTakesNoDigit();
    void backspaceAndKeysWithoutTextKeepWorking();
    void clipboardShortcutsWorkOnAFullField();
    void pasteIsTakenWholeThenTypingIsDropped();
    void inputMethodCommitIsFilteredCharacterByCharacter_data();
    void inputMethodCommitIsFilteredCharacterByCharacter();
    void keyPressWithSeveralCharactersIsTypedOneByOne();
    void eachFieldCountsItsOwnLength();
    void otherFieldsAreNotFiltered();
    void clearEmptiesTheThreeFieldsOnly();

private:
    // Takes 0 to 2 and looks the field up in the current form, because the widgets are gone once
    // cleanup resets it.
    QLineEdit* Field(int index) const {
        return std::array{form->Edit2, form->Edit3, form->Edit4}[std::size_t(index)];
    }
    std::unique_ptr<TForm1> form;
};

void AddressFieldTest::typing_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nine digits leave eight") << ""
                                             << "123456789"
                                             << "12345678";
    QTest::newRow("letters as typed") << ""
                                      << "aBfF"
                                      << "aBfF";
    QTest::newRow("all admitted") << ""
                                  << "09afAF"
                                  << "09afAF";
    // Only the 0 survives: letters beyond f, the space, the signs and the accented letter are each
    // dropped without stopping what follows.
    QTest::newRow("others dropped") << "" << QString::fromUtf8("gGx -.é0x_+$") << "0";
    // The full-width 1 and a are digits or letters to Unicode-aware tests, but only the ASCII ones
    // are admitted.
    QTest::newRow("non-ASCII dropped") << "" << QString::fromUtf8("数１ａ") << "";
    // The 8 fills the last place and the 9 finds the field full.
    QTest::newRow("up to the limit") << "1234567"
                                     << "89"
                                     << "12345678";
}

void AddressFieldTest::typing() {
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // Every row has to hold for all three fields alike.
    for (int i = 0; i < 3; ++i) {
        QLineEdit* field = Field(i);
        field->setText(start);
        field->setFocus();
        Type(field, typed);
        QCOMPARE(field->text(), expected);
    }
}

// The limit counts the text as it stands, selected characters included. A digit is therefore
// refused at 8 characters even where it would replace the selection and leave the text no longer
// than before.
void AddressFieldTest::fullFieldWithSelectionTakesNoDigit() {
    QLineEdit* field = form->Edit2;
    field->setText("12345678");
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_0);
    QCOMPARE(field->text(), QString("12345678"));
    // A partial selection makes no difference: replacing two characters by one would leave 7, yet
    // the key is still dropped.
    field->setSelection(0, 2);
    QTest::keyClick(field, Qt::Key_A);
    QCOMPARE(field->text(), QString("12345678"));
    // With fewer than 8 characters a digit replaces the selection as usual.
    field->setText("1234567");
    field->selectAll();
    QTest::keyClick(field, 'F');
    QCOMPARE(field->text(), QString("F"));
}

void AddressFieldTest::backspaceAndKeysWithoutTextKeepWorking() {
    QLineEdit* field = form->Edit3;
    field->setText("12345678");
    field->setFocus();
    field->end(false);
    // Backspace must get through although the field is full. It frees one place, which the 9 then
    // takes.
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QString("1234567"));
    QTest::keyClick(field, Qt::Key_9);
    QCOMPARE(field->text(), QString("12345679"));
    QTest::keyClick(field, Qt::Key_Home);
    // Delete removes the 1 and leaves seven characters. Right then steps past the 2, so the A goes
    // in second and makes eight again.
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(field->text(), QString("2345679"));
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, 'A');
    QCOMPARE(field->text(), QString("2A345679"));
}

void AddressFieldTest::clipboardShortcutsWorkOnAFullField() {
    QLineEdit* field = form->Edit4;
    field->setText("ABCDEF01");
    field->setFocus();
    field->selectAll();
    // C is also a hexadecimal digit, so the filter must tell a shortcut from typing. Copying keeps
    // the selection, which the cut below relies on.
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("ABCDEF01"));
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(field->text(), QString());
    // Pasting twice into the emptied field gives 16 characters, as the limit of 8 applies to
    // typing only.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), QString("ABCDEF01ABCDEF01"));
}

void AddressFieldTest::pasteIsTakenWholeThenTypingIsDropped() {
    // 70006 characters with letters, spaces and signs that typing would refuse. That is also
    // beyond QLineEdit's default maximum length of 32767, so the paste stays whole only if the
    // field's maximum has been raised.
    const QString pasted = QString::fromUtf8("zz 数据 ") + QString(70000, 'q');
    QGuiApplication::clipboard()->setText(pasted);
    QLineEdit* field = form->Edit2;
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), pasted);
    // Both digits would be admitted by themselves and are dropped because the field already holds
    // more than 8 characters.
    QTest::keyClicks(field, "12");
    QCOMPARE(field->text(), pasted);
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), pasted.chopped(1));
    // Shift+Insert pastes too.
    field->clear();
    QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(field->text(), pasted);
}

void AddressFieldTest::inputMethodCommitIsFilteredCharacterByCharacter_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letters dropped") << ""
                                     << "zz"
                                     << "";
    QTest::newRow("digits admitted") << ""
                                     << "1f"
                                     << "1f";
    QTest::newRow("mixed") << "" << QString::fromUtf8("1数f ") << "1f";
    // The a and b fill places seven and eight, and the c and d are dropped: a commit that is too
    // long is cut, not refused as a whole.
    QTest::newRow("stops at eight") << "123456"
                                    << "abcd"
                                    << "123456ab";
}

void AddressFieldTest::inputMethodCommitIsFilteredCharacterByCharacter() {
    QFETCH(QString, start);
    QFETCH(QString, commit);
    QFETCH(QString, expected);
    QLineEdit* field = form->Edit3;
    field->setText(start);
    field->setFocus();
    QInputMethodEvent event;
    event.setCommitString(commit);
    // sendEvent delivers at once and leaves the event with the caller, so it can live on the stack
    // and the text can be compared right away.
    QCoreApplication::sendEvent(field, &event);
    QCOMPARE(field->text(), expected);
}

void AddressFieldTest::keyPressWithSeveralCharactersIsTypedOneByOne() {
    // A compose sequence or a dead key can deliver several characters in one
    // key press; each is filtered against the field as it then stands.
    QLineEdit* field = form->Edit4;
    field->setText("123456");
    field->setFocus();
    // The 7 makes seven characters, the z is dropped, the 8 makes eight and the 9 no longer fits.
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString("7z89"), Qt::NoModifier);
    QCOMPARE(field->text(), QString("12345678"));
}

// A full Edit2 must not block the other two, and their three characters must not make room in
// Edit2.
void AddressFieldTest::eachFieldCountsItsOwnLength() {
    form->Edit2->setText("12345678");
    for (QLineEdit* field : {form->Edit3, form->Edit4}) {
        field->setFocus();
        QTest::keyClicks(field, "abc");
        QCOMPARE(field->text(), QString("abc"));
    }
    form->Edit2->setFocus();
    QTest::keyClicks(form->Edit2, "9");
    QCOMPARE(form->Edit2->text(), QString("12345678"));
}

void AddressFieldTest::otherFieldsAreNotFiltered() {
    for (QLineEdit* field : {form->Edit1, form->Edit5}) {
        field->clear();
        field->setFocus();
        // 13 characters with a space and letters beyond f, so either the digit filter or the limit
        // of 8 would show here.
        QTest::keyClicks(field, "xyz 123456789");
        QCOMPARE(field->text(), QString("xyz 123456789"));
    }
}

void AddressFieldTest::clearEmptiesTheThreeFieldsOnly() {
    form->Edit1->setText("source");
    form->Edit5->setText("dest");
    form->Memo1->setPlainText("log");
    SetRange(*form, "1", "2", "3");
    Click(form->btClear);
    QCOMPARE(form->Edit2->text(), QString());
    QCOMPARE(form->Edit3->text(), QString());
    QCOMPARE(form->Edit4->text(), QString());
    QCOMPARE(form->Edit1->text(), QString("source"));
    QCOMPARE(form->Edit5->text(), QString("dest"));
    QCOMPARE(form->Memo1->toPlainText(), QString("log"));
    // A second click, with the three fields already empty, must leave them so.
    Click(form->btClear);
    QCOMPARE(form->Edit2->text(), QString());
}

// Supplies main with the QApplication that widgets need. The moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(AddressFieldTest)
#include "AddressFieldTest.moc"
