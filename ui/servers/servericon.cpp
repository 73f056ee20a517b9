#include "ui/servers/servericon.h"

#include "api/apiclient.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace ServerIcon {

namespace {
// The kinds the service accepts, by the names the image readers give them.
bool acceptedFormat(const QByteArray& format)
{
    return format == "png" || format == "jpeg" || format == "gif" || format == "webp";
}

// The picture in `bytes` when its content is of an accepted kind and decodes; null otherwise.
QImage decoded(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!acceptedFormat(reader.format()))
        return {};
    return reader.read();
}
} // namespace

Check check(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Check::Unreadable;
    if (file.size() > ApiClient::kServerIconLimit)
        return Check::TooLarge;
    // One byte past the limit tells a file that grew since its size was read.
    const QByteArray bytes = file.read(ApiClient::kServerIconLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return Check::Unreadable;
    if (bytes.size() > ApiClient::kServerIconLimit)
        return Check::TooLarge;
    return decoded(bytes).isNull() ? Check::NotImage : Check::Ok;
}

QPixmap buttonPicture(const QByteArray& image, int size, int cornerRadius, qreal devicePixelRatio)
{
    const QImage source = decoded(image);
    if (source.isNull() || size <= 0)
        return {};
    const int side = qMin(source.width(), source.height());
    const QImage square = source.copy((source.width() - side) / 2, (source.height() - side) / 2, side, side);
    const int pixels = qRound(size * devicePixelRatio);
    QImage scaled = square.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QPixmap picture(pixels, pixels);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath corners;
    const qreal radius = cornerRadius * devicePixelRatio;
    corners.addRoundedRect(QRectF(0, 0, pixels, pixels), radius, radius);
    painter.setClipPath(corners);
    painter.drawImage(0, 0, scaled);
    painter.end();
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

} // namespace ServerIcon
