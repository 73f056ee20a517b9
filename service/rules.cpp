#include "rules.h"

#include <QDateTime>

namespace kestrune::service {

QString normalizeUsername(const QString& name) { return name.trimmed().toLower(); }

bool isValidUsername(const QString& normalized)
{
    if (normalized.size() < kUsernameMinLength || normalized.size() > kUsernameMaxLength)
        return false;
    for (const QChar c : normalized) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

int characterCount(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

QString likeSubstringPattern(const QString& query)
{
    QString pattern;
    pattern.reserve(query.size() * 2 + 2);
    pattern += QLatin1Char('%');
    for (const QChar c : query) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    pattern += QLatin1Char('%');
    return pattern;
}

ImageType sniffImage(const QByteArray& bytes)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray jpeg("\xff\xd8\xff", 3);
    constexpr int kWebPTagOffset = 8;
    if (bytes.startsWith(png))
        return ImageType::Png;
    if (bytes.startsWith(jpeg))
        return ImageType::Jpeg;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return ImageType::Gif;
    if (bytes.startsWith("RIFF") && bytes.mid(kWebPTagOffset, 4) == "WEBP")
        return ImageType::WebP;
    return ImageType::None;
}

const char* mimeType(ImageType type)
{
    switch (type) {
    case ImageType::Png:
        return "image/png";
    case ImageType::Jpeg:
        return "image/jpeg";
    case ImageType::Gif:
        return "image/gif";
    case ImageType::WebP:
        return "image/webp";
    case ImageType::None:
        break;
    }
    return "application/octet-stream";
}

QString isoTimestampNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

std::int64_t nowMilliseconds() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace kestrune::service
