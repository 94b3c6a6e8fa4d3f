// Save Data Block end to end: range checks, the save dialog, and what ends
// up on disk, including the failures that must not cost the user data.

#include "Platform.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace bytecarve;
using namespace bytecarve::test;

namespace {

// 0x00 to 0xFF twice: every byte value, 0x00, 0x0A, 0x0D and 0x1A included.
QByteArray AllByteValues() {
    QByteArray bytes;
    // Two rounds give 512 bytes in which the byte at offset n is n modulo 256, so offsets 0x10 and
    // 0x110 both hold 0x10.
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.append(char(b));
    return bytes;
}

} // namespace

// Every test starts with the same 512-byte file loaded, sets the three range fields, presses Save
// and compares both the disk and the window. Edit5 serves as the sign of success: it takes the
// destination path after a completed save and keeps its earlier text after a refusal, a cancel or
// a failure.
class SaveTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void savesExactlyTheBlock_data();
    void savesExactlyTheBlock();
    void replacesALongerFileWithoutAQuestion();
    void sizeZeroSavesAnEmptyFile();
    void cancelWritesNothing();
    void refusalsUseThePlainMessageBox_data();
    void refusalsUseThePlainMessageBox();
    void conversionErrorGoesToTheErrorDisplay();
    void negativeStartOrSizeIsAReadErrorBeforeAnyDialog_data();
    void negativeStartOrSizeIsAReadErrorBeforeAnyDialog();
    void missingFolderCannotBeCreated();
    void dialogStartsFromTheLastConfirmedPathEvenAfterAFailure();
    void failedWriteKeepsTheOldFileAndLeavesNoStrayFile();
    void fifoWhoseReaderQuitsIsAWriteErrorAndTheWindowGoesOn();

private:
    // Presses Save, answers the save dialog with dest (unless empty) and
    // records the box shown afterwards (if any).
    void Save(const QString& dest, BoxSeen* box = nullptr, FileDialogSeen* dialog = nullptr);

    std::unique_ptr<TForm1> form;
    std::unique_ptr<QTemporaryDir> dir;
    // The bytes init() wrote to source.bin; expected results are cut from this copy and not from
    // the program's buffer.
    QByteArray source;
};

void SaveTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    form = ShowMainWindow();
    source = AllByteValues();
    OpenThroughDialog(*form, MakeFile(dir->filePath("source.bin"), source));
    // A failed check in init() makes Qt Test skip the test function, so no test runs on a file
    // that was not loaded.
    QCOMPARE(SourceStream->Size(), 512);
}

void SaveTest::cleanup() {
    form.reset();
    dir.reset();
}

void SaveTest::Save(const QString& dest, BoxSeen* box, FileDialogSeen* dialog) {
    ModalScript script;
    script.AcceptFile(dest, dialog);
    // The second answer is queued only when a box is expected. Without it a box counts as
    // unexpected and fails the check below.
    if (box != nullptr)
        script.CloseBox(box);
    Click(form->btSave);
    // Returns from Save() alone, though the test is marked as failed.
    QVERIFY2(script.Unexpected().isEmpty(), qPrintable(script.Unexpected().join("; ")));
}

void SaveTest::savesExactlyTheBlock_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");
    // The three fields are hexadecimal, while from and count are plain numbers: 200 means 512
    // bytes.
    QTest::newRow("whole by size") << "0"
                                   << ""
                                   << "200" << 0 << 512;
    // The end address is included in the block: 1ff - 0 + 1 is 512. Lower-case digits are accepted
    // as well.
    QTest::newRow("whole by end") << "0"
                                  << "1ff"
                                  << "" << 0 << 512;
    // Covers 0x0A, 0x0D and 0x1A, which would not survive a write in text mode on every platform.
    QTest::newRow("control bytes") << "0"
                                   << "1F"
                                   << "" << 0 << 32;
    // Offset 511 plus one byte reaches exactly the end of the data, the last range allowed.
    QTest::newRow("last byte") << "1FF"
                               << ""
                               << "1" << 511 << 1;
    QTest::newRow("one byte by end") << "10"
                                     << "10"
                                     << "" << 16 << 1;
    // With both fields filled the end wins: 1F - 10 + 1 is 16 bytes, not the 5 given as size.
    QTest::newRow("end decides over size") << "10"
                                           << "1F"
                                           << "5" << 16 << 16;
    // An empty start counts as 0, so the end 1F gives 32 bytes.
    QTest::newRow("start left empty") << ""
                                      << "1F"
                                      << "5" << 0 << 32;
    QTest::newRow("tail") << "100"
                          << ""
                          << "100" << 256 << 256;
}

void SaveTest::savesExactlyTheBlock() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, size);
    QFETCH(int, from);
    QFETCH(int, count);
    SetRange(*form, start, end, size);
    const QStringList log = MemoLines(*form);
    const QString dest = dir->filePath("block"); // no extension is added
    Save(dest);
    QCOMPARE(ReadFile(dest), source.mid(from, count));
    QCOMPARE(form->Edit5->text(), dest);
    QCOMPARE(MemoLines(*form), log);
    // Hidden files are listed too, so a temporary file left beside the result would show up.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"block", "source.bin"}));
    // Nothing about the command changed the source or the fields.
    QCOMPARE(SourceStream->Size(), 512);
    QCOMPARE(form->Edit2->text(), start);
}

void SaveTest::replacesALongerFileWithoutAQuestion() {
    // The old file is much longer than the block: any of its 5000 bytes left behind the four new
    // ones would fail the comparison. Start A is offset 10.
    const QString dest = MakeFile(dir->filePath("existing.dat"), QByteArray(5000, 'z'));
    SetRange(*form, "A", "", "4");
    Save(dest);
    QCOMPARE(ReadFile(dest), source.mid(10, 4));
    QFileDialog* dialog = form->SaveDialog1;
    QCOMPARE(dialog->parent(), form.get());
    QCOMPARE(dialog->objectName(), QString("SaveDialog1"));
    // Save() queues no answer for an overwrite question, so one would already have failed the
    // test; this checks the setting behind it.
    QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(dialog->defaultSuffix().isEmpty());
    QCOMPARE(dialog->nameFilters(), QStringList{"All Files (*)"});
}

void SaveTest::sizeZeroSavesAnEmptyFile() {
    const QString dest = MakeFile(dir->filePath("was-full"), QByteArray(100, 'z'));
    SetRange(*form, "10", "", "0");
    Save(dest);
    // Checked apart from the content, because an emptied file and a removed one are different
    // outcomes.
    QVERIFY(QFileInfo::exists(dest));
    QCOMPARE(ReadFile(dest), QByteArray());
    QCOMPARE(form->Edit5->text(), dest);
}

void SaveTest::cancelWritesNothing() {
    SetRange(*form, "0", "", "10");
    // The second round shows that a cancelled dialog can be opened and cancelled again with the
    // same result.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ModalScript script;
        script.CancelFileDialog();
        Click(form->btSave);
        QVERIFY(script.AllAnswered());
    }
    QCOMPARE(form->Edit5->text(), QString(" Save File Name"));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"source.bin"});
}

void SaveTest::refusalsUseThePlainMessageBox_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("message");
    // A start alone is not enough; an end or a size is needed with it.
    QTest::newRow("one field") << "10"
                               << ""
                               << ""
                               << "The adder data to lack!";
    // F is 15 and lies before the start at 0x10, which is 16.
    QTest::newRow("end before start") << "10"
                                      << "F"
                                      << ""
                                      << "ERROR of adder data!";
    // 0x201 is 513, one byte more than the file holds.
    QTest::newRow("past the end") << "0"
                                  << ""
                                  << "201"
                                  << "ERROR of data size!";
    // Read as a signed 32-bit number, 80000000 is -2147483648 and so lies before the empty start,
    // which counts as 0. The valid size of 1 does not rescue it.
    QTest::newRow("negative end") << ""
                                  << "80000000"
                                  << "1"
                                  << "ERROR of adder data!";
}

void SaveTest::refusalsUseThePlainMessageBox() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, size);
    QFETCH(QString, message);
    SetRange(*form, start, end, size);
    BoxSeen box;
    ModalScript script;
    // The only answer queued is for a message box. If a save dialog came first, it would be closed
    // by this answer and the record would stay empty.
    script.CloseBox(&box);
    Click(form->btSave);
    QVERIFY(script.Unexpected().isEmpty());
    QCOMPARE(box.text, message); // no full stop added: not an error
    QCOMPARE(box.title, QString("Bytecarve"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.okIsDefaultAndEscape);
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(form->Edit5->text(), QString(" Save File Name"));
    QCOMPARE(form->Edit3->text(), end);
}

void SaveTest::conversionErrorGoesToTheErrorDisplay() {
    // Anything pasted is reported the same way, however long.
    const QString pasted = QString(5000, QChar(u'数')) + "\t<b>";
    // The message quotes the field's text behind a 0x prefix. The second case checks that 5000
    // characters, a tab and a tag come through uncut and unchanged.
    const QString cases[][4] = {
        {"12G4", "1F", "5", "'0x12G4' is not a valid integer value."},
        {pasted, "", "1", "'0x" + pasted + "' is not a valid integer value."},
    };
    for (const auto& c : cases) {
        SetRange(*form, c[0], c[1], c[2]);
        BoxSeen box;
        ModalScript script;
        script.CloseBox(&box);
        Click(form->btSave);
        QVERIFY(script.Unexpected().isEmpty());
        QCOMPARE(box.text, c[3]);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.format, Qt::PlainText);
    }
}

void SaveTest::negativeStartOrSizeIsAReadErrorBeforeAnyDialog_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("size");
    // FFFFFFFF is -1 as a signed 32-bit number, whether it stands in the start or in the size.
    QTest::newRow("start -1") << "FFFFFFFF"
                              << "1";
    QTest::newRow("size -1") << "0"
                             << "FFFFFFFF";
    QTest::newRow("start -2^31") << "80000000"
                                 << "1";
}

void SaveTest::negativeStartOrSizeIsAReadErrorBeforeAnyDialog() {
    QFETCH(QString, start);
    QFETCH(QString, size);
    SetRange(*form, start, "", size);
    BoxSeen box;
    ModalScript script;
    script.CloseBox(&box); // the first modal must be the error box
    Click(form->btSave);
    QVERIFY(script.Unexpected().isEmpty());
    QCOMPARE(box.text, QString("Stream read error."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(form->Edit5->text(), QString(" Save File Name"));
}

void SaveTest::missingFolderCannotBeCreated() {
    SetRange(*form, "0", "", "10");
    const QString dest = dir->filePath("no-such-folder/block");
    BoxSeen box;
    Save(dest, &box);
    QCOMPARE(box.text, "Cannot create file " + dest + ".");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(form->Edit5->text(), QString(" Save File Name"));
    // The failed save must not create the missing folder on the way.
    QVERIFY(!QFileInfo::exists(dir->filePath("no-such-folder")));
}

void SaveTest::dialogStartsFromTheLastConfirmedPathEvenAfterAFailure() {
    SetRange(*form, "0", "", "10");
    FileDialogSeen first, second, third;
    const QString good = dir->filePath("good");
    // The name box is recorded before the path is typed, so it shows what the very first dialog
    // offers: nothing.
    Save(good, nullptr, &first);
    QCOMPARE(first.nameBox, QString());

    QDir(dir->path()).mkdir("sub");
    const QString fifo = dir->filePath("sub/fifo");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    BoxSeen box;
    Save(fifo, &box, &second); // no reader: cannot be opened for writing
    QCOMPARE(box.text, "Cannot create file " + fifo + ".");
    // The confirmed path comes back in two parts, the folder as the directory listed and the last
    // component in the name box.
    QCOMPARE(second.nameBox, QString("good"));
    QCOMPARE(second.directory, dir->path());

    ModalScript script;
    script.CancelFileDialog(&third);
    Click(form->btSave);
    // The dialog remembers the path confirmed last although saving to it failed, while Edit5 still
    // shows the last save that worked.
    QCOMPARE(third.nameBox, QString("fifo"));
    QCOMPARE(third.directory, dir->filePath("sub"));
    QCOMPARE(form->Edit5->text(), good);
}

void SaveTest::failedWriteKeepsTheOldFileAndLeavesNoStrayFile() {
    const QString dest = MakeFile(dir->filePath("precious"), QByteArray(300, 'p'));
    SetRange(*form, "0", "", "200");
    // Passing the file size limit raises SIGXFSZ, whose default action ends the process, so the
    // process is set up before the limit is lowered.
    platform::SetUpProcess();
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards. At 100 bytes the
    // 512-byte block cannot be written in full.
    tight.rlim_cur = 100;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    BoxSeen box;
    Save(dest, &box);
    // Restored before the first comparison, because a failing one returns at once and would leave
    // the limit in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(box.text, QString("Stream write error."));
    QCOMPARE(ReadFile(dest), QByteArray(300, 'p'));
    QCOMPARE(form->Edit5->text(), QString(" Save File Name"));
    // The System flag adds entries such as pipes and sockets, so any kind of leftover is seen.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList({"precious", "source.bin"}));
}

void SaveTest::fifoWhoseReaderQuitsIsAWriteErrorAndTheWindowGoesOn() {
    // A block far larger than a pipe holds: the write is still blocked when
    // the reader goes, whatever the timing, and the kernel answers EPIPE.
    const QByteArray big(8 << 20, 'b');
    OpenThroughDialog(*form, MakeFile(dir->filePath("big.bin"), big));
    // 8 << 20 is 8388608, which is 800000 in the hexadecimal form the field expects.
    SetRange(*form, "0", "", QString::number(big.size(), 16));
    const QString fifo = dir->filePath("fifo");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opened before Save so that the pipe has a reader and can be opened for writing. O_NONBLOCK
    // lets this open return without waiting for a writer.
    const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    // The reader takes the first bytes that arrive and quits.
    std::thread quitter([reader] {
        pollfd ready{reader, POLLIN, 0};
        char first[16];
        // Waits without a time limit until data arrives, so the reader never leaves before the
        // write has begun.
        if (poll(&ready, 1, -1) == 1)
            if (read(reader, first, sizeof first) < 0)
                qWarning("the reader got nothing");
        // Closes the only reading end, which is what makes the blocked write fail.
        close(reader);
    });
    // Writing to a pipe without a reader also raises SIGPIPE, which ends the process by default.
    platform::SetUpProcess(); // as the program's entry point does
    BoxSeen box;
    Save(fifo, &box);
    // Joined before any comparison: a failing one returns early, and destroying a thread still
    // joinable terminates the program.
    quitter.join();
    QCOMPARE(box.text, QString("Stream write error."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(form->Edit5->text(), QString(" Save File Name"));
    // The window and the loaded file are still there.
    QVERIFY(form->isVisible());
    QCOMPARE(SourceStream->Size(), big.size());
    const QString dest = dir->filePath("after");
    // The range fields are still set, so the same 8 MiB block goes to an ordinary file and shows
    // that saving still works after the failure.
    Save(dest);
    QCOMPARE(ReadFile(dest), big);
}

QTEST_MAIN(SaveTest)
#include "SaveTest.moc"
