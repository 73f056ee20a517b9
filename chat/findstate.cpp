/*
 * Keeps the matches of a search and the current one, which survives a new search by its message
 * text and start rather than by its row.
 */
#include "chat/findstate.h"

void FindState::find(const QStringList& texts, const QString& query, bool keepCurrent)
{
    // Read before texts_ and matches_ are replaced below.
    const bool had = keepCurrent && current_ >= 0 && current_ < matches_.size();
    const QString currentText = had ? currentText_ : QString();
    const int currentStart = had ? matches_.at(current_).start : -1;
    texts_ = texts;
    matches_ = FindText::find(texts_, query);
    current_ = matches_.isEmpty() ? -1 : int(matches_.size()) - 1;
    for (int i = 0; had && i < matches_.size(); ++i) {
        if (matches_.at(i).start == currentStart && texts_.at(matches_.at(i).message) == currentText)
            current_ = i;
    }
    currentText_ = current_ >= 0 ? texts_.at(matches_.at(current_).message) : QString();
}

void FindState::step(int step)
{
    if (matches_.isEmpty())
        return;
    const int count = int(matches_.size());
    // A remainder can be negative in C++: from match 0 of 3, step -1 gives -1, then (-1 + 3) % 3 =
    // 2.
    current_ = ((current_ + step) % count + count) % count;
    currentText_ = texts_.at(matches_.at(current_).message);
}

void FindState::clear()
{
    texts_.clear();
    matches_.clear();
    current_ = -1;
    currentText_.clear();
}
