/*
 * Paints a dark fill on each paint event, then vertical and horizontal lines at the offsets
 * linePositions() gives for the width and height.
 */
#include "ui/shell/gridwidget.h"

#include <QColor>
#include <QPainter>
#include <QPen>

namespace {
const QColor kBackground(0x07, 0x07, 0x0c);
// Out of 255, so the white lines are about 5% opaque.
constexpr int kLineAlpha = 13;
} // namespace

GridWidget::GridWidget(QWidget* parent) : QWidget(parent) { }

QList<int> GridWidget::linePositions(int extent)
{
    QList<int> positions;
    // An extent of 65 gives 0, 32 and 64, an extent of 64 only 0 and 32, and zero gives no lines.
    for (int offset = 0; offset < extent; offset += kSpacing)
        positions.append(offset);
    return positions;
}

void GridWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(QPen(QColor(255, 255, 255, kLineAlpha), 1));
    const int w = width();
    const int h = height();
    for (int x : linePositions(w))
        painter.drawLine(x, 0, x, h);
    for (int y : linePositions(h))
        painter.drawLine(0, y, w, y);
}
