#include "ui/profile/avatarcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

namespace AvatarCheck {

namespace {
const QStringList kAcceptedSuffixes{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("gif"), QStringLiteral("webp")};
// What the content must turn out to be, as the image reader names it.
const QList<QByteArray> kAcceptedFormats{"png", "jpeg", "gif", "webp"};

// Reads the header only: the format and the size, without decoding the pixels.
bool headerAcceptable(QImageReader& reader, Refusal* refusal)
{
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || !kAcceptedFormats.contains(reader.format())) {
        *refusal = Refusal::NotAnImage;
        return false;
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSidePixels || size.height() > kMaxSidePixels) {
        *refusal = Refusal::TooManyPixels;
        return false;
    }
    return true;
}
} // namespace

Refusal checkFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Refusal::CannotOpen;
    // Checked before opening: opening a FIFO for reading waits for a writer.
    if (!info.isFile())
        return Refusal::NotARegularFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Refusal::CannotOpen;
    if (file.size() > kMaxFileBytes)
        return Refusal::TooLarge;
    if (!kAcceptedSuffixes.contains(info.suffix().toLower()))
        return Refusal::InvalidFormat;
    QImageReader reader(&file);
    Refusal refusal = Refusal::None;
    if (!headerAcceptable(reader, &refusal))
        return refusal;
    // A header can promise what the rest of the file does not hold.
    if (reader.read().isNull())
        return Refusal::NotAnImage;
    return Refusal::None;
}

QImage decode(QIODevice* device)
{
    QImageReader reader(device);
    Refusal refusal = Refusal::None;
    if (!headerAcceptable(reader, &refusal))
        return {};
    return reader.read();
}

TextPair warningText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::CannotOpen:
        return Texts::avatarCannotOpen;
    case Refusal::NotARegularFile:
        return Texts::avatarNotARegularFile;
    case Refusal::TooLarge:
        return Texts::avatarTooLarge;
    case Refusal::InvalidFormat:
        return Texts::avatarInvalidFormat;
    case Refusal::NotAnImage:
        return Texts::avatarNotAnImage;
    case Refusal::TooManyPixels:
        return Texts::avatarTooManyPixels;
    }
    return {"", ""};
}

} // namespace AvatarCheck
