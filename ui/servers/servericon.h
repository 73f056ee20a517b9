#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>

// Server icons: the check a chosen file passes before it is sent, and the
// picture a rail button shows.
namespace ServerIcon {

enum class Check {
    Ok,
    Unreadable, // the file cannot be opened or read
    TooLarge,   // more than the service takes
    NotImage,   // not a PNG, JPEG, GIF or WebP picture that decodes
};

// Whether the file at `path` may go to the service as a server icon: at most
// ApiClient::kServerIconLimit bytes, and a picture of an accepted kind by its
// content (whatever its name says) that decodes.
Check check(const QString& path);

// `image` cut to a square from its middle, scaled to `size` logical pixels at
// `devicePixelRatio`, with the rounded corners of a rail button; null when
// `image` does not decode as an accepted kind.
QPixmap buttonPicture(const QByteArray& image, int size, int cornerRadius, qreal devicePixelRatio);

} // namespace ServerIcon
