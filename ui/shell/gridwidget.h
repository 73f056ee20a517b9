#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// The sign-in page's background: a fill with a faint square grid, both in the
// theme's colours (the sheet sets them as the properties gridFill and gridLine).
class GridWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor gridFill READ gridFill WRITE setGridFill)
    Q_PROPERTY(QColor gridLine READ gridLine WRITE setGridLine)

public:
    static constexpr int kSpacing = 32;

    explicit GridWidget(QWidget* parent = nullptr);

    // Line offsets along one side of `extent` pixels: 0, 32, 64, ... below extent.
    static QList<int> linePositions(int extent);

    QColor gridFill() const { return gridFill_; }
    void setGridFill(const QColor& color);
    QColor gridLine() const { return gridLine_; }
    void setGridLine(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Until a sheet says otherwise: black, no lines.
    QColor gridFill_{Qt::black};
    QColor gridLine_{Qt::transparent};
};
