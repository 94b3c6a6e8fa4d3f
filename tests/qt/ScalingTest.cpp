// The window at another resolution: on Linux the whole window scales, as
// every Qt program there does (144 dpi or a device pixel ratio of 1.5 both
// draw it half as large again). Run once per setting (see CMakeLists.txt),
// with EXPECTED_PIXEL_RATIO naming the ratio the setting gives. Checked:
// the window is drawn at that ratio, every control keeps its designed place
// relative to the others, and no caption is cut off.

#include "WindowFixture.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace bytecarve;
using namespace bytecarve::test;

class ScalingTest : public QObject {
    Q_OBJECT

private slots:
    void init() { form = ShowMainWindow(); }
    void cleanup() { form.reset(); }

    void theWholeWindowIsDrawnAtTheScreensRatio();
    void controlsKeepTheirPlacesAndCaptionsFit_data();
    void controlsKeepTheirPlacesAndCaptionsFit();

private:
    std::unique_ptr<TForm1> form;
};

void ScalingTest::theWholeWindowIsDrawnAtTheScreensRatio() {
    const qreal expected = qEnvironmentVariable("EXPECTED_PIXEL_RATIO", "1").toDouble();
    QCOMPARE(form->devicePixelRatioF(), expected);
    // The window's size in the screen's own pixels.
    const QImage picture = form->grab().toImage();
    QCOMPARE(picture.size(), (QSizeF(543, 207) * expected).toSize());
}

void ScalingTest::controlsKeepTheirPlacesAndCaptionsFit_data() {
    QTest::addColumn<QRect>("place");
    const auto row = [](const char* name, QRect place) { QTest::newRow(name) << place; };
    row("Label1", {376, 34, 77, 14});
    row("Label2", {376, 98, 77, 14});
    row("Label3", {376, 122, 77, 14});
    row("Label4", {376, 70, 154, 14});
    row("Edit1", {8, 10, 529, 19});
    row("btOpen", {8, 176, 113, 23});
    row("Edit2", {456, 32, 81, 19});
    row("Edit3", {456, 96, 81, 19});
    row("Edit4", {456, 120, 81, 19});
    row("Edit5", {8, 150, 529, 19});
    row("btSave", {232, 176, 105, 23});
    row("Memo1", {8, 32, 361, 115});
    row("Button1", {472, 176, 65, 23});
    row("btClear", {367, 176, 98, 23});
}

// Places are compared in the window's own units, which the whole window
// scales alike: equal there is the designed place relative to every other
// control. A caption fits when its text, as the control's font measures
// it, fits inside the control's frame and margins.
void ScalingTest::controlsKeepTheirPlacesAndCaptionsFit() {
    QFETCH(QRect, place);
    auto* control = form->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), place);
    const QFontMetrics metrics(control->font());
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(QString::number(metrics.horizontalAdvance(label->text()))));
        QVERIFY(metrics.height() <= label->contentsRect().height() + 3);
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        // Drawn centred, the caption is cut only where it passes the
        // button's one-unit frame. (DejaVu Sans, the window's face where
        // MS Sans Serif is not installed, is wider: "Clear Adder Data"
        // leaves a unit and a half a side.)
        QVERIFY2(metrics.horizontalAdvance(button->text()) <= button->width() - 2,
                 qPrintable(QString::number(metrics.horizontalAdvance(button->text()))));
        QVERIFY(metrics.height() <= button->height() - 2);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QVERIFY(metrics.horizontalAdvance(edit->text()) <= edit->width() - 4);
        QVERIFY(metrics.height() <= edit->height() - 2);
    }
}

QTEST_MAIN(ScalingTest)
#include "ScalingTest.moc"
