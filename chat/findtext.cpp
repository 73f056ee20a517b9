/*
 * Searches text in a folded form, without case or accents, and reports matches as ranges of the
 * original. find folds the query once and each text in turn, and findIn maps hits back through
 * from and to, which need exactly one entry per folded character.
 */
#include "chat/findtext.h"

namespace FindText {

Folded fold(const QString& text)
{
    Folded folded;
    folded.text.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        // One code point (a surrogate pair for most emoji) at a time.
        const qsizetype units = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        const QString decomposed = text.mid(at, units).normalized(QString::NormalizationForm_D);
        for (qsizetype i = 0; i < decomposed.size();) {
            const qsizetype part = decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size() ? 2 : 1;
            const QString piece = decomposed.mid(i, part);
            i += part;
            // The accents of a decomposed letter go; the letter stays.
            if (piece.size() == 1 && piece.at(0).category() == QChar::Mark_NonSpacing) {
                // A combining accent of its own belongs to the letter before it.
                if (!folded.to.isEmpty() && folded.to.last() == int(at))
                    folded.to.last() = int(at + units);
                continue;
            }
            // Folding can yield several characters; each gets the whole range of its original.
            const QString caseless = piece.toCaseFolded();
            for (const QChar c : caseless) {
                folded.text.append(c);
                folded.from.append(int(at));
                folded.to.append(int(at + units));
            }
        }
        at += units;
    }
    return folded;
}

QList<Match> findIn(const Folded& text, const Folded& query, int message)
{
    QList<Match> matches;
    // An empty query would match without ever moving the search forward.
    if (query.text.isEmpty())
        return matches;
    for (qsizetype at = text.text.indexOf(query.text); at >= 0;
         at = text.text.indexOf(query.text, at + query.text.size())) {
        // For "ar" in an "Är" typed as A, combining dots and r, from is 0, 2 and to is 2, 3: start
        // 0, length 3.
        const int start = text.from.at(at);
        const int end = text.to.at(at + query.text.size() - 1);
        matches.append(Match{message, start, end - start});
    }
    return matches;
}

QList<Match> find(const QStringList& texts, const QString& query)
{
    const Folded folded = fold(query);
    QList<Match> matches;
    // Only the test is trimmed; spaces around a query still have to match.
    if (folded.text.trimmed().isEmpty())
        return matches;
    for (int message = 0; message < texts.size(); ++message)
        matches += findIn(fold(texts.at(message)), folded, message);
    return matches;
}

} // namespace FindText
