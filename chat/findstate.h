#pragma once

#include "chat/findtext.h"

#include <QList>
#include <QString>
#include <QStringList>

// What finding in the open conversation holds: the matches of the words in
// the texts shown (one text per row, empty for a row that is not a message)
// and the match gone to, counted from the oldest.
class FindState
{
public:
    // Finds `query` in `texts`. With `keepCurrent` the match gone to is found
    // again by its message's text and place, wherever its row went (rows came
    // or went); otherwise, or when it is gone, the newest match is current.
    void find(const QStringList& texts, const QString& query, bool keepCurrent);
    // To the match `step` away: next (older) is -1, back (newer) +1; both wrap
    // around. Nothing happens without matches.
    void step(int step);
    void clear();

    const QList<FindText::Match>& matches() const { return matches_; }
    // The match gone to; -1 when there is none.
    int current() const { return current_; }
    int total() const { return int(matches_.size()); }
    // The row of the match gone to; -1 when there is none.
    int currentRow() const { return current_ >= 0 ? matches_.at(current_).message : -1; }

private:
    QStringList texts_;
    QList<FindText::Match> matches_;
    int current_ = -1;
    QString currentText_;
};
