#pragma once

#include "chat/texts.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

// Texts, names and times of the messaging views. Pure functions of Qt Core: the language
// and the current time are passed in, nothing is read from widgets or the clock.
namespace ChatFormat {

// Badge text for a name: its first two characters (all of it when shorter),
// upper-cased. A character outside the Basic Multilingual Plane (an emoji)
// counts as one character and is never cut in half.
QString initials(const QString& name);

// The line a one-line preview shows of a message: its first line with text
// (lines end at a line feed, a carriage return or a Unicode line or paragraph
// separator), followed by an ellipsis when more lines with text follow.
QString previewLine(const QString& text);

// A user name as the window records it: trimmed and lower-cased.
QString normalizedUsername(const QString& name);

// The name the window records from the reply of GET /api/me.
QString recordedUsername(const QJsonObject& me);

// Whether a message author is the signed-in user; letter case is ignored.
bool isOwnAuthor(const QString& from, const QString& myUsername);

// An ISO 8601 time stamp in local time; invalid when it does not parse.
QDateTime parseTimestamp(const QString& text);

// The same stamp in `localZone` (the system's zone, as the toolkit reads it
// once), for the many stamps of one reply: the C library's local time looks
// at the zone file again at every conversion, while a time in a given zone
// has its date, time and differences without any lookup. Falls back to local
// time when the zone is not valid.
QDateTime parseTimestamp(const QString& text, const QTimeZone& localZone);

// `time` as the wall-clock time it is shown in: as it is when it carries a
// zone of its own, otherwise in local time.
QDateTime shownTime(const QDateTime& time);

// How a time of day is written: "18:40", or with the hour counted to twelve.
enum class ClockStyle { TwentyFourHour, TwelveHour };

// A time of day: "18:40" on the 24-hour clock; on the 12-hour clock "6:40 PM"
// in English and "6:40 em" in Swedish (midnight and noon count as 12).
QString timeOfDayText(const QTime& time, ClockStyle clock, Language language);

// Time of a conversation's last message in the list: the time of day on the
// local date of `now`, "d MMM" otherwise (English month abbreviation in every
// language); empty for an invalid time.
QString listTimeText(const QDateTime& time, const QDateTime& now, ClockStyle clock = ClockStyle::TwentyFourHour,
                     Language language = Language::Swedish);

// Time under a message bubble: the time of day, or empty for an invalid time.
QString messageTimeText(const QDateTime& time, ClockStyle clock = ClockStyle::TwentyFourHour,
                        Language language = Language::Swedish);

// Text of the date separator in the chat view: "Idag"/"Today",
// "Igår"/"Yesterday", otherwise "d MMMM yyyy" with the English month name.
QString separatorText(const QDate& date, const QDate& today, Language language);

// Chat header subtitle: "🔒 " and the encryption badge text.
QString chatSubtitle(Language language);

// Warning shown when the envelope could not be built.
QString encryptionFailedText(const QString& error, Language language);

} // namespace ChatFormat
