/*
 * Paints a filled background with grid lines every kSpacing pixels, repainting whenever the sheet
 * sets a colour.
 */
#include "ui/shell/gridwidget.h"

#include <QColor>
#include <QPainter>
#include <QPen>

GridWidget::GridWidget(QWidget* parent) : QWidget(parent) { }

void GridWidget::setGridFill(const QColor& color)
{
    gridFill_ = color;
    update();
}

void GridWidget::setGridLine(const QColor& color)
{
    gridLine_ = color;
    update();
}

QList<int> GridWidget::linePositions(int extent)
{
    QList<int> positions;
    // An extent of 100 gives 0, 32, 64 and 96; 32 gives only 0, and zero gives none.
    for (int offset = 0; offset < extent; offset += kSpacing)
        positions.append(offset);
    return positions;
}

void GridWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The fill comes first, since it would cover the lines.
    painter.fillRect(rect(), gridFill_);
    painter.setPen(QPen(gridLine_, 1));
    const int w = width();
    const int h = height();
    for (int x : linePositions(w))
        painter.drawLine(x, 0, x, h);
    for (int y : linePositions(h))
        painter.drawLine(0, y, w, y);
}
