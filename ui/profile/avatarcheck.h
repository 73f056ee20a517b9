#pragma once

#include "ui/texts.h"

#include <QImage>
#include <QString>

class QIODevice;

// The checks a profile picture passes before it is sent, and the decoding of
// a picture the service gives back. No widget is involved.
namespace AvatarCheck {

// Files up to and including this size are accepted.
inline constexpr qint64 kMaxFileBytes = 5242880;
// Larger pictures are refused whatever their file size: decoding one would
// take hundreds of megabytes.
inline constexpr int kMaxSidePixels = 8000;

enum class Refusal { None, CannotOpen, NotARegularFile, TooLarge, InvalidFormat, NotAnImage, TooManyPixels };

// The file at `path` as the window checks it, in this order: a regular file
// (a FIFO or a device could block or never end), that opens, of at most
// kMaxFileBytes, with one of the accepted suffixes (any case), and whose
// content decodes as a PNG, JPEG, GIF or WebP image of at most
// kMaxSidePixels on each side. The file's size decides before its type.
Refusal checkFile(const QString& path);

// The image `device` holds, decoded, when it is a picture of an accepted kind
// and size; a null image otherwise.
QImage decode(QIODevice* device);

// The warning shown for `refusal` (empty for None).
TextPair warningText(Refusal refusal);

} // namespace AvatarCheck
