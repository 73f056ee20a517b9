/*
 * Builds a row of search field, match count and three buttons, and turns typing, clicks and keys
 * into signals. It searches nothing itself: the query goes out through queryChanged, and whoever
 * does the finding reports back through showCount. The last reported numbers are kept so that a
 * change of language can write the count again. The bar starts hidden and open brings it up;
 * closeRequested only asks, and hiding is left to the receiver.
 */
#include "ui/chat/findbar.h"

#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr QMargins kMargins{14, 6, 14, 6};
constexpr int kSpacing = 6;
constexpr int kButtonSize = 28;
} // namespace

FindBar::FindBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargins);
    layout->setSpacing(kSpacing);
    findInput = new QLineEdit(this);
    findInput->setObjectName(QStringLiteral("findInput"));
    // The keys go to the field, not to the bar, so the bar has to watch it for eventFilter to see
    // them.
    findInput->installEventFilter(this);
    layout->addWidget(findInput, 1);
    findCount = WidgetBuild::makeLabel(QString(), "findCount", this);
    layout->addWidget(findCount);
    const auto button = [this, layout](const char* name, const QString& symbol) {
        auto* made = new QPushButton(symbol, this);
        made->setObjectName(QString::fromLatin1(name));
        made->setFixedSize(kButtonSize, kButtonSize);
        made->setCursor(Qt::PointingHandCursor);
        layout->addWidget(made);
        return made;
    };
    // The arrows follow the history on screen, where newer messages are further down: previous,
    // the newer match, points down and next points up.
    findPrevious = button("findPrevious", QStringLiteral("▼"));
    findNext = button("findNext", QStringLiteral("▲"));
    findClose = button("findClose", QStringLiteral("✕"));
    // textChanged also fires when the text is set or cleared by code, so the query goes out then
    // too.
    connect(findInput, &QLineEdit::textChanged, this, &FindBar::queryChanged);
    connect(findNext, &QPushButton::clicked, this, &FindBar::nextRequested);
    connect(findPrevious, &QPushButton::clicked, this, &FindBar::previousRequested);
    connect(findClose, &QPushButton::clicked, this, &FindBar::closeRequested);
    hide();
}

void FindBar::retranslate(Language newLanguage)
{
    language_ = newLanguage;
    findInput->setPlaceholderText(pick(Texts::findPlaceholder, language_));
    findInput->setAccessibleName(pick(Texts::a11yFindInput, language_));
    findNext->setAccessibleName(pick(Texts::a11yFindNext, language_));
    findNext->setToolTip(pick(Texts::a11yFindNext, language_));
    findPrevious->setAccessibleName(pick(Texts::a11yFindPrevious, language_));
    findPrevious->setToolTip(pick(Texts::a11yFindPrevious, language_));
    findClose->setAccessibleName(pick(Texts::a11yFindClose, language_));
    findClose->setToolTip(pick(Texts::a11yFindClose, language_));
    // The numbers have not changed, but their wording has; this writes them again in the new
    // language.
    showCount(shownCurrent_, shownTotal_);
}

// Selecting the old words lets the user either type over them or press Enter to go on with them.
void FindBar::open()
{
    show();
    findInput->setFocus();
    findInput->selectAll();
}

void FindBar::showCount(int current, int total)
{
    // Stored even when nothing is displayed, since retranslate calls back with these values.
    shownCurrent_ = current;
    shownTotal_ = total;
    // Checked before the total: a field with only blanks shows no count, rather than claiming
    // there were no matches. With words typed, 2 and 7 fill the two places of the count text in
    // that order.
    if (findInput->text().trimmed().isEmpty())
        findCount->clear();
    else if (total == 0)
        findCount->setText(pick(Texts::findNoMatches, language_));
    else
        findCount->setText(pick(Texts::findCount, language_).arg(current).arg(total));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == findInput && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift reverses the direction for all three keys below; it makes no difference to Escape.
        const bool back = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            emit(back ? previousRequested() : nextRequested());
            // Returning true keeps the key from the field, so it is not handled a second time
            // there. Other keys fall through and are typed as usual.
            return true;
        case Qt::Key_Escape:
            emit closeRequested();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
