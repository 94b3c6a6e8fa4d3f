#pragma once
// The look of the window's edits: a flat one-pixel border in the window-text
// colour around the base colour, in place of the style's own sunken or
// rounded frame; everything else as the application's style draws it. Set
// on each edit with QWidget::setStyle; the edits' owner keeps it alive.

#include <QProxyStyle>

namespace bytecarve {

class FlatEditStyle : public QProxyStyle {
public:
    // Wraps a fresh instance of the application's style (a proxy owns the
    // style it wraps, so it cannot wrap the application's own).
    explicit FlatEditStyle(QObject* owner);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
};

} // namespace bytecarve
