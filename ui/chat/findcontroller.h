#pragma once

#include "chat/findstate.h"
#include "ui/chat/historyview.h"

#include <QObject>

class FindBar;

// Finding in the history: the bar's words found in the view's rows, the
// count in the bar, the matches marked in their rows and the view at the
// match gone to; on closing, the view goes back to where it was.
class FindController : public QObject
{
    Q_OBJECT

public:
    FindController(FindBar& bar, HistoryView& view, QObject* parent = nullptr);

    bool isOpen() const;
    // Opens the bar (the view's place kept for closing) and finds its words.
    void open();
    // Closes the bar, the marks go and the view goes back; false when it was not open.
    bool close();
    // The view's rows changed: found again there, the match gone to kept.
    void rowsChanged();

private:
    // `keepCurrent` keeps the match gone to (the rows changed), else the newest is gone to.
    void run(bool keepCurrent);
    void step(int step);
    void goToCurrentMatch();
    // The marks of the matches, painted in their rows.
    void showMarks();

    FindBar& bar_;
    HistoryView& view_;
    FindState state_;
    // Where the view goes back to when the bar closes.
    HistoryView::Place return_;
};
