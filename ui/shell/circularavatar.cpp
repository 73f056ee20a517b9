/*
 * Makes a round picture by painting a stretched copy through an elliptical clip onto a transparent
 * square.
 */
#include "ui/shell/circularavatar.h"

#include <QPainter>
#include <QPainterPath>

namespace CircularAvatar {

QPixmap render(const QPixmap& source, int size)
{
    const QPixmap scaled = source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap circle(size, size);
    // A new QPixmap has undefined pixels, so the corners outside the clip need this fill.
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, size, size);
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, scaled);
    painter.end();
    return circle;
}

} // namespace CircularAvatar
