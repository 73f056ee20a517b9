/*
 * Carries a find from the bar's words to marks and a scroll position in the history. Typing or
 * opening searches the rows anew, while stepping only moves within the matches already found. Row
 * numbers link the search, the marks and the view, so changed rows call for rowsChanged.
 */
#include "ui/chat/findcontroller.h"

#include "ui/chat/findbar.h"

#include <QLineEdit>

FindController::FindController(FindBar& bar, HistoryView& view, QObject* parent)
    : QObject(parent), bar_(bar), view_(view)
{
    connect(&bar_, &FindBar::queryChanged, this, [this] { run(false); });
    connect(&bar_, &FindBar::nextRequested, this, [this] { step(-1); });
    connect(&bar_, &FindBar::previousRequested, this, [this] { step(1); });
}

bool FindController::isOpen() const { return bar_.isVisible(); }

void FindController::open()
{
    // Only the first open keeps the place: opening again would store the match's place over the
    // reader's.
    if (!isOpen())
        return_ = view_.place();
    bar_.open();
    run(false);
}

bool FindController::close()
{
    if (!isOpen())
        return false;
    bar_.hide();
    state_.clear();
    showMarks();
    view_.goBackTo(return_);
    return true;
}

void FindController::rowsChanged()
{
    if (isOpen())
        run(true);
}

void FindController::run(bool keepCurrent)
{
    QStringList texts;
    const QList<ChatCore::HistoryRow>& shownRows = view_.rows().rows();
    texts.reserve(shownRows.size());
    // Rows without a message give an empty text, so that an index in `texts` is also the row
    // number.
    for (const ChatCore::HistoryRow& row : shownRows)
        texts.append(row.kind == ChatCore::HistoryRow::Kind::Message ? row.message.entry.text : QString());
    state_.find(texts, bar_.findInput->text(), keepCurrent);
    bar_.showCount(state_.current() + 1, state_.total());
    showMarks();
    if (!keepCurrent)
        goToCurrentMatch();
}

void FindController::step(int step)
{
    if (state_.total() == 0)
        return;
    state_.step(step);
    bar_.showCount(state_.current() + 1, state_.total());
    showMarks();
    goToCurrentMatch();
}

void FindController::goToCurrentMatch()
{
    if (state_.currentRow() < 0)
        return;
    const QModelIndex row = view_.rows().index(state_.currentRow());
    if (row.isValid())
        view_.scrollTo(row, QAbstractItemView::PositionAtCenter);
}

void FindController::showMarks()
{
    QHash<int, HistoryModel::Marks> marks;
    const QList<FindText::Match>& matches = state_.matches();
    for (int i = 0; i < matches.size(); ++i) {
        const FindText::Match& match = matches.at(i);
        HistoryModel::Marks& row = marks[match.message];
        // Before the append, the size is this match's index in its row: with matches in rows 4, 4
        // and 7 and the second current, row 4 gets 1 and row 7 keeps -1.
        if (i == state_.current())
            row.current = int(row.ranges.size());
        row.ranges.append({match.start, match.length});
    }
    view_.rows().setMarks(marks);
    // setMarks sends no signal, so the repaint is asked for here.
    view_.viewport()->update();
}
