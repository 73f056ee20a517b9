#pragma once

#include <QString>

// The profile text (bio) rules the client shares with the service.
namespace ProfileText {

// The service refuses a longer bio; characters are counted as code points, so
// an emoji counts once.
inline constexpr int kBioMaxChars = 500;

inline int characterCount(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// `text` cut to its first `maxChars` code points (never inside a surrogate pair).
inline QString capped(const QString& text, int maxChars = kBioMaxChars)
{
    const QList<uint> points = text.toUcs4();
    if (points.size() <= maxChars)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), maxChars);
}

// What a save sends: the text without surrounding white space; only spaces send "".
inline QString bioToSend(const QString& typed) { return typed.trimmed(); }

} // namespace ProfileText
