/*
 * Counts a text in code points and words the refusal of one that is too long.
 */
#include "chat/messagelimit.h"

#include <QLocale>

namespace MessageLimit {

int characters(const QString& text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts once, a lone surrogate as one character.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

std::optional<QString> refusal(const QString& text, Language language)
{
    // Cheap for every text within the limit: UTF-16 units are never fewer than characters.
    if (text.size() <= kMaxCharacters)
        return std::nullopt;
    // A text of 10 004 units with four surrogate pairs is 10 000 characters and passes.
    const int length = characters(text);
    if (length <= kMaxCharacters)
        return std::nullopt;
    const QLocale locale(language == Language::English ? QLocale::English : QLocale::Swedish);
    return pick(Texts::messageTooLong, language).arg(locale.toString(kMaxCharacters), locale.toString(length));
}

} // namespace MessageLimit
