#include "service/rules.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

namespace kestrune::service {

QString normalizeUsername(const QString& name) { return name.trimmed().toLower(); }

bool isValidUsername(const QString& normalized)
{
    // size() counts UTF-16 units, which equals characters here because the loop below lets only
    // ASCII through.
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

QString deviceIdProblem(const QString& deviceId)
{
    const QString id = deviceId.trimmed();
    if (id.isEmpty() || characterCount(id) > kDeviceIdMaxLength)
        return QStringLiteral("deviceId has 1 to %1 characters.").arg(kDeviceIdMaxLength);
    for (const char32_t c : id.toUcs4()) {
        if (c == U'/' || c == U'\\')
            return QStringLiteral("deviceId may not hold / or \\.");
        if (QChar::category(c) == QChar::Other_Control)
            return QStringLiteral("deviceId may not hold control characters.");
    }
    return {};
}

bool sameDeviceId(const QString& a, const QString& b)
{
    const QString left = a.trimmed();
    const QString right = b.trimmed();
    if (left.size() != right.size())
        return false;
    const auto lower = [](QChar c) {
        return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + (u'a' - u'A')) : c;
    };
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (lower(left[i]) != lower(right[i]))
            return false;
    }
    return true;
}

QString likeSubstringPattern(const QString& query)
{
    QString pattern;
    // Room for the worst case, in which each character needs an escape, plus the two outer "%".
    // For example, 5%_a becomes %5\%\_a%.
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
    // RIFF is a container that WAV and AVI files use as well, so the tag at offset 8, after the
    // four-byte size, has to decide. On shorter input mid() returns fewer bytes and the comparison
    // fails.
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

namespace {

// Ids and counts fit in 18 decimal digits, far below the largest int64.
constexpr std::size_t kMaxNumberDigits = 18;

// Accepts digits only, so "-1", "+1", " 5" and "" give no value, while "007" gives 7. The digit
// limit is checked first, which keeps the multiplication below from overflowing.
std::optional<std::int64_t> wholeNumber(const std::string& text)
{
    if (text.empty() || text.size() > kMaxNumberDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

HistoryRangeCheck parseHistoryRange(const std::multimap<std::string, std::string>& params)
{
    HistoryRangeCheck check;
    // One row per parameter: its name, the least value allowed and where the value goes. The
    // pointers lead into check, so the rows are of use only inside this call.
    struct Bound
    {
        const char* name;
        std::int64_t least;
        std::int64_t* value;
    };
    const Bound bounds[] = {{"after", 0, &check.range.after},
                            {"before", 1, &check.range.before},
                            {"limit", 1, &check.range.limit}};
    bool limited = false;
    for (const Bound& bound : bounds) {
        const std::size_t given = params.count(bound.name);
        if (given == 0)
            continue;
        const QString name = QString::fromLatin1(bound.name);
        if (given > 1) {
            check.error = QStringLiteral("%1 may be given once.").arg(name);
            return check;
        }
        const std::optional<std::int64_t> value = wholeNumber(params.find(bound.name)->second);
        if (!value || *value < bound.least) {
            check.error = bound.least > 0 ? QStringLiteral("%1 must be a whole number of at least 1.").arg(name)
                                          : QStringLiteral("%1 must be a whole number.").arg(name);
            return check;
        }
        *bound.value = *value;
        check.range.paged = true;
        // The target address tells which row this is; only the limit row points at range.limit.
        limited = limited || bound.value == &check.range.limit;
    }
    // With limit=500 this gives 200, with limit=50 it stays 50, and before=90 alone gives a page
    // of 200. after=10 alone skips this step and keeps kNoBound, so it returns everything newer
    // than 10.
    if (limited || check.range.before != HistoryRange::kNoBound)
        check.range.limit = std::min(limited ? check.range.limit : kHistoryPageLimit, kHistoryPageLimit);
    check.ok = true;
    return check;
}

QString isoTimestampNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

std::int64_t nowMilliseconds() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace kestrune::service
