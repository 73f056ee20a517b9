/*
 * Turns names, message texts and times into the strings the messaging views show. Time stamps are
 * parsed once into local time or a given zone, and the text functions pass them through one
 * conversion before reading a date or hour, so the list and the bubbles agree. Bad input gives an
 * empty or invalid result rather than an error. No state is kept apart from one compiled pattern.
 */
#include "chat/chatformat.h"

#include "chat/bidisafe.h"

#include <QRegularExpression>

#include <QJsonValue>
#include <QLocale>

namespace ChatFormat {

namespace {

constexpr int kInitialsLength = 2;

} // namespace

QString initials(const QString& name)
{
    qsizetype end = 0;
    for (int taken = 0; taken < kInitialsLength && end < name.size(); ++taken) {
        // The bound is tested before the second half is read, so a lone surrogate at the end
        // counts as one character. An emoji followed by "bc" moves the end from 0 to 2 to 3.
        const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    // Cutting comes before upper-casing, which can lengthen the text: "ßa" becomes "SSA".
    return BidiSafe::shown(name.left(end).toUpper());
}

QString previewLine(const QString& text)
{
    static const QRegularExpression kLineEnd(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"));
    QString first;
    for (const QString& line : text.split(kLineEnd)) {
        if (line.trimmed().isEmpty())
            continue;
        // A second line with text settles the result. The empty piece inside a CR LF pair was
        // skipped above, so it adds no ellipsis.
        if (!first.isNull())
            return first + QChar(0x2026);
        // Only the end: the start of a line may be indented on purpose.
        first = line;
        while (!first.isEmpty() && first.back().isSpace())
            first.chop(1);
    }
    return first.isNull() ? QString() : first;
}

QString normalizedUsername(const QString& name) { return name.trimmed().toLower(); }

QString recordedUsername(const QJsonObject& me)
{
    return normalizedUsername(me.value(QStringLiteral("username")).toString());
}

bool isOwnAuthor(const QString& from, const QString& myUsername) { return from.toLower() == myUsername.toLower(); }

QDateTime parseTimestamp(const QString& text)
{
    // A stamp without an offset is read as local time.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed.isValid() ? parsed.toLocalTime() : QDateTime();
}

QDateTime parseTimestamp(const QString& text, const QTimeZone& localZone)
{
    if (!localZone.isValid())
        return parseTimestamp(text);
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed.isValid() ? parsed.toTimeZone(localZone) : QDateTime();
}

QDateTime shownTime(const QDateTime& time) { return time.timeSpec() == Qt::TimeZone ? time : time.toLocalTime(); }

QString timeOfDayText(const QTime& time, ClockStyle clock, Language language)
{
    if (!time.isValid())
        return {};
    if (clock == ClockStyle::TwentyFourHour)
        return QLocale::c().toString(time, QStringLiteral("HH:mm"));
    constexpr int kHalfDay = 12;
    // Hours 0 and 12 both leave remainder 0 and are written as 12; 18 becomes 6.
    const int hour = time.hour() % kHalfDay == 0 ? kHalfDay : time.hour() % kHalfDay;
    const TextPair& mark = time.hour() < kHalfDay ? Texts::clockBeforeNoon : Texts::clockAfterNoon;
    return QStringLiteral("%1:%2 %3").arg(hour).arg(time.minute(), 2, 10, QLatin1Char('0')).arg(pick(mark, language));
}

QString listTimeText(const QDateTime& time, const QDateTime& now, ClockStyle clock, Language language)
{
    if (!time.isValid())
        return {};
    const QDateTime local = shownTime(time);
    // Both sides are converted before their dates are compared: at UTC+2, 22:30 UTC already
    // belongs to the next day.
    if (local.date() == shownTime(now).date())
        return timeOfDayText(local.time(), clock, language);
    return QLocale::c().toString(local, QStringLiteral("d MMM"));
}

QString messageTimeText(const QDateTime& time, ClockStyle clock, Language language)
{
    if (!time.isValid())
        return {};
    return timeOfDayText(shownTime(time).time(), clock, language);
}

QString separatorText(const QDate& date, const QDate& today, Language language)
{
    if (date == today)
        return pick(Texts::chatToday, language);
    if (date == today.addDays(-1))
        return pick(Texts::chatYesterday, language);
    return QLocale::c().toString(date, QStringLiteral("d MMMM yyyy"));
}

QString chatSubtitle(Language language) { return QStringLiteral("🔒 ") + pick(Texts::chatEncryptedBadge, language); }

QString encryptionFailedText(const QString& error, Language language)
{
    return pick(Texts::chatEncryptionFailed, language) + error;
}

} // namespace ChatFormat
