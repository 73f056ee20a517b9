#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Finding words in a conversation's texts, as a reader types them: case and
// accents do not matter ("ar" finds "Är"), plain text only, every match in
// the order of the messages and within each from the start.
namespace FindText {

// A text folded for matching, with the range of the original text each
// folded character came from.
struct Folded
{
    QString text;
    QList<int> from; // per folded character: where its character starts in the original
    QList<int> to;   // and where it ends
};
Folded fold(const QString& text);

// A match in texts[message], as a range of the original text.
struct Match
{
    int message = 0;
    int start = 0;
    int length = 0;
    bool operator==(const Match&) const = default;
};

// Every match of `query` in `texts`, none overlapping; nothing for a query
// that folds to nothing (blank, or accents alone).
QList<Match> find(const QStringList& texts, const QString& query);
// The matches in one text.
QList<Match> findIn(const Folded& text, const Folded& query, int message);

} // namespace FindText
