#pragma once

#include <QList>
#include <QWidget>

// The sign-in page's background: a fixed dark fill with a faint square grid,
// whatever the theme.
class GridWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSpacing = 32;

    explicit GridWidget(QWidget* parent = nullptr);

    // Line offsets along one side of `extent` pixels: 0, 32, 64, ... below extent.
    static QList<int> linePositions(int extent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
