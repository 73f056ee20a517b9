/*
 * Paints the rows of the message list without a widget for each: hidden sample rows lend their
 * fonts, colours and boxes, and the text is laid out by TextBlock. geometry() alone decides where
 * the parts of a row go; sizeHint() derives the row's size from it and paint() draws into it, so
 * measured and painted rows agree. Sizes and laid-out texts are cached under keys built from what
 * they depend on, except the sheet's fonts: when those change, forget() must drop everything
 * together.
 */
#include "ui/chat/rowpainter.h"

#include "ui/chat/chatrows.h"
#include "ui/chat/messagetext.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace {

// Sizes remembered; far more than the rows of a long conversation.
constexpr int kRememberedSizes = 20000;
// Laid-out texts kept for painting and selecting: the rows of a few screens
// (each keeps a text document; the measured sizes stay for every row).
constexpr int kRememberedTexts = 200;

// What makes two rows alike apart from their texts.
QString shapeOf(const ChatCore::HistoryRow& row)
{
    if (row.kind == ChatCore::HistoryRow::Kind::Separator)
        return QStringLiteral("separator");
    if (row.kind == ChatCore::HistoryRow::Kind::Notice)
        return row.warning ? QStringLiteral("warning") : QStringLiteral("notice");
    const ChatCore::MessageRow& m = row.message;
    // A peer's row with author, time, avatar and a left-aligned time gives "message/01111/" and
    // then its position. The avatar's letters are left out, since its square has a fixed size
    // whatever they are.
    return QStringLiteral("message/%1%2%3%4%5/%6")
        .arg(int(m.entry.mine))
        .arg(int(m.showAuthor))
        .arg(int(m.showTime))
        .arg(int(m.showAvatar))
        .arg(int(m.timeAlignment))
        .arg(int(m.position));
}

// A sample row of each look, for the sheet to style.
ChatCore::MessageRow sampleMessage(bool mine)
{
    // Only the peer's sample asks for an author and an avatar, so Prototypes looks for those
    // labels in that row.
    ChatCore::MessageRow row;
    row.entry.mine = mine;
    row.entry.from = QStringLiteral("x");
    row.entry.text = QStringLiteral("x");
    row.alignRight = mine;
    row.showAvatar = !mine;
    row.showAuthor = !mine;
    row.showTime = true;
    row.avatarText = QStringLiteral("X");
    row.timeText = QStringLiteral("00:00");
    return row;
}

QColor textColour(const QWidget* label) { return label->palette().color(label->foregroundRole()); }

// The sheet's background, border and corners of `widget`, painted in `rect`.
void paintStyled(QPainter* painter, const QWidget* widget, const QRect& rect)
{
    // The option takes state and palette from the sample, but its rect must be replaced: the
    // hidden widget's own has nothing to do with the row painted. Passing the widget along lets
    // the style find the sheet's rules for it.
    QStyleOption option;
    option.initFrom(widget);
    option.rect = rect;
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, painter, widget);
}

// The sign of a warning row: a message not shown as its author's.
const QString kWarningIcon = QStringLiteral("⚠");

// The size of one unwrapped line. An empty text has no width but still the height of a line.
QSize lineSize(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

} // namespace

// Hidden rows built as row widgets are: their labels carry the sheet's fonts
// and colours, their boxes its backgrounds, borders and corners.
struct RowPainter::Prototypes
{
    explicit Prototypes(QWidget* host)
        : theirs(ChatRows::messageRow(sampleMessage(false), host)),
          mine(ChatRows::messageRow(sampleMessage(true), host)),
          separator(ChatRows::separatorRow(QStringLiteral("x"), host)),
          noticeRow(ChatRows::noticeRow(QStringLiteral("x"), host))
    {
        // Qt polishes a widget when it is first shown, and these never are. Without polishing
        // here, fonts and palettes would be read before the sheet had set them.
        for (QWidget* row : {theirs, mine, separator, noticeRow}) {
            row->hide();
            row->ensurePolished();
            for (QWidget* child : row->findChildren<QWidget*>())
                child->ensurePolished();
        }
        // Found by object name, so these names must match the ones ChatRows gives; a name not
        // found leaves a null pointer that painting would follow. The pointers are borrowed from
        // the sample rows and live only as long as those do.
        theirBubble = theirs->findChild<QWidget*>(QStringLiteral("messageBubble"));
        myBubble = mine->findChild<QWidget*>(QStringLiteral("messageBubble"));
        author = theirs->findChild<QLabel*>(QStringLiteral("messageAuthor"));
        theirText = theirs->findChild<MessageText*>(QStringLiteral("messageText"));
        myText = mine->findChild<MessageText*>(QStringLiteral("messageText"));
        time = theirs->findChild<QLabel*>(QStringLiteral("messageTime"));
        avatar = theirs->findChild<QLabel*>(QStringLiteral("messageAvatar"));
        line = separator->findChild<QWidget*>(QStringLiteral("dateSeparatorLine"));
        date = separator->findChild<QLabel*>(QStringLiteral("dateSeparatorText"));
        notice = noticeRow->findChild<QWidget*>(QStringLiteral("trustNotice"));
        noticeIcon = noticeRow->findChild<QLabel*>(QStringLiteral("trustNoticeIcon"));
        noticeText = noticeRow->findChild<MessageText*>(QStringLiteral("messageText"));
    }
    ~Prototypes()
    {
        // Should the host have deleted a row already, its QPointer is null and the delete does
        // nothing.
        for (QWidget* row : {theirs, mine, separator, noticeRow})
            delete row;
    }
    // A copy would delete, when it goes, the rows the original still paints with.
    Prototypes(const Prototypes&) = delete;
    Prototypes& operator=(const Prototypes&) = delete;

    QPointer<QWidget> theirs, mine, separator, noticeRow;
    QWidget* theirBubble = nullptr;
    QWidget* myBubble = nullptr;
    QLabel* author = nullptr;
    MessageText* theirText = nullptr;
    MessageText* myText = nullptr;
    QLabel* time = nullptr;
    QLabel* avatar = nullptr;
    QWidget* line = nullptr;
    QLabel* date = nullptr;
    QWidget* notice = nullptr;
    QLabel* noticeIcon = nullptr;
    MessageText* noticeText = nullptr;
};

RowPainter::RowPainter(QWidget* host) : host_(host)
{
    // Entries are inserted at the default cost of 1, so the maximum cost is a number of entries;
    // beyond it the least recently used go first.
    sizes_.setMaxCost(kRememberedSizes);
    texts_.setMaxCost(kRememberedTexts);
}

RowPainter::~RowPainter() = default;

// Built at the first need and again after forget(), so the samples take up the sheet in force
// then. A reference from here must not be kept across forget().
RowPainter::Prototypes& RowPainter::prototypes()
{
    if (!prototypes_)
        prototypes_ = std::make_unique<Prototypes>(host_);
    return *prototypes_;
}

void RowPainter::forget()
{
    // Sizes and texts were measured with the samples' fonts, which no key mentions: if they
    // outlived the samples, rows would be found again at their old sizes.
    sizes_.clear();
    texts_.clear();
    prototypes_.reset();
    TextBlock::forgetFittedSizes();
}

QString RowPainter::keyOf(const ChatCore::HistoryRow& row) const
{
    const QString shape = shapeOf(row);
    // Separators and notices are measured with constant margins and text widths, so neither the
    // layout width nor the density belongs in their key.
    if (row.kind != ChatCore::HistoryRow::Kind::Message)
        return shape + QLatin1Char('\n') + row.separatorText;
    // Author and time are in the key because either can be the widest line of the bubble. Width
    // and density are too, so after a change of them the old sizes are simply not found, and are
    // found again if the old values return.
    return shape + QLatin1Char('/') + QString::number(layoutWidth_) + QLatin1Char('/') + QString::number(int(density_))
           + QLatin1Char('\n') + row.message.entry.from + QLatin1Char('\n') + row.message.timeText + QLatin1Char('\n')
           + row.message.entry.text;
}

QString RowPainter::textKeyOf(const ChatCore::HistoryRow& row) const
{
    // Holds only what layOutText() uses, so rows that differ in time, position or density share
    // one layout, as do a warning and a notice with the same words. The prefix keeps notices apart
    // from messages, whose keys start with a number.
    if (row.kind == ChatCore::HistoryRow::Kind::Notice)
        return QStringLiteral("notice\n") + row.separatorText;
    return QString::number(layoutWidth_) + QLatin1Char('/') + QString::number(int(row.message.entry.mine))
           + QLatin1Char('\n') + row.message.entry.text;
}

// For messages and notices only; a separator has no text block. The caller owns the result.
std::unique_ptr<TextBlock> RowPainter::layOutText(const ChatCore::HistoryRow& row)
{
    Prototypes& look = prototypes();
    if (row.kind == ChatCore::HistoryRow::Kind::Notice)
        return std::make_unique<TextBlock>(row.separatorText, look.noticeText->font(), ChatLayout::kNoticeTextMaxWidth);
    return std::make_unique<TextBlock>(row.message.entry.text,
                                       (row.message.entry.mine ? look.myText : look.theirText)->font(),
                                       ChatLayout::bubbleTextWidth(layoutWidth_, row.message.entry.mine));
}

// Returns null for a separator. Otherwise the cache owns the block: a later insert can push it out
// and delete it, so use the pointer before other texts are laid out.
TextBlock* RowPainter::textOf(const ChatCore::HistoryRow& row)
{
    if (row.kind == ChatCore::HistoryRow::Kind::Separator)
        return nullptr;
    const QString key = textKeyOf(row);
    if (TextBlock* known = texts_.object(key))
        return known;
    TextBlock* text = layOutText(row).release();
    texts_.insert(key, text);
    return text;
}

QSize RowPainter::textSizeOf(const ChatCore::HistoryRow& row)
{
    // Measuring every row of a long list keeps no layouts: those of the rows
    // painted lately stay in the cache.
    if (const TextBlock* known = texts_.object(textKeyOf(row)))
        return known->size();
    // This layout lives just long enough to read its size.
    return layOutText(row)->size();
}

// Never measures: an invalid size tells the caller that the row still has to go through
// sizeHint().
QSize RowPainter::knownSizeHint(const ChatCore::HistoryRow& row)
{
    const QSize* known = sizes_.object(keyOf(row));
    return known ? *known : QSize();
}

QSize RowPainter::sizeHint(const ChatCore::HistoryRow& row)
{
    const QString key = keyOf(row);
    if (const QSize* known = sizes_.object(key))
        return *known;
    // Laid out in a rect of no width at the origin: its parts then end where the widest of them needs.
    const Geometry parts = geometry(row, QRect(0, 0, 0, 0));
    QRect all;
    // The separator's lines are left out because they stretch with the rect and say nothing about
    // the size needed. Author, text, time and icon lie inside the bubble or the notice. Parts the
    // row lacks are null rects, which a union ignores.
    for (const QRect& part : {parts.bubble, parts.avatar, parts.notice, parts.label})
        all |= part;
    using namespace ChatLayout;
    const QMargins margins = row.kind == ChatCore::HistoryRow::Kind::Separator ? kSeparatorMargins
                             : row.kind == ChatCore::HistoryRow::Kind::Notice
                                 ? kNoticeMargins
                                 : messageMargins(row.message.entry.mine, row.message.position, density_);
    // The parts were laid out from the origin, so the left and top margins are already counted.
    // QRect's right() is the last pixel inside, hence the 1: a label 50 wide after a left margin
    // of 16 ends at 65, and with 16 on the right the row is 82 wide.
    const QSize size(all.right() + 1 + margins.right(), all.bottom() + 1 + margins.bottom());
    sizes_.insert(key, new QSize(size));
    return size;
}

// Sets out the parts in the coordinates of `rect`; those a row lacks stay null. A message wraps by
// layoutWidth_, not by the rect's width, so its height is the same in a rect of any width and
// sizeHint() can pass an empty one.
RowPainter::Geometry RowPainter::geometry(const ChatCore::HistoryRow& row, const QRect& rect)
{
    using namespace ChatLayout;
    Prototypes& look = prototypes();
    Geometry parts;
    switch (row.kind) {
    case ChatCore::HistoryRow::Kind::Separator: {
        const QSize label = lineSize(look.date->font(), row.separatorText);
        const int room = rect.width() - kSeparatorMargins.left() - kSeparatorMargins.right();
        // Centred in the room between the margins: 368 of room and a label of 68 put it 150 in.
        // When the room is too small, the label starts at the margin instead of left of it.
        const int left = rect.left() + kSeparatorMargins.left() + qMax(0, (room - label.width()) / 2);
        parts.label = QRect(QPoint(left, rect.top() + kSeparatorMargins.top()), label);
        const int lineTop = parts.label.center().y();
        // Corner points are inclusive, hence the 1s: with a label starting at 166 and a spacing of
        // 8, the line's last pixel is 157 and 158 to 165 stay free.
        parts.leftLine = QRect(QPoint(rect.left() + kSeparatorMargins.left(), lineTop),
                               QPoint(parts.label.left() - kSeparatorSpacing - 1, lineTop + kSeparatorLineHeight - 1));
        parts.rightLine = QRect(QPoint(parts.label.right() + 1 + kSeparatorSpacing, lineTop),
                                QPoint(rect.right() - kSeparatorMargins.right(), lineTop + kSeparatorLineHeight - 1));
        return parts;
    }
    case ChatCore::HistoryRow::Kind::Notice: {
        const QSize text = textSizeOf(row);
        // The same choice of sign as in paint(), so that the box fits the one drawn.
        const QSize icon = lineSize(look.noticeIcon->font(), row.warning ? kWarningIcon : look.noticeIcon->text());
        // The box is as high as the taller of the two, since icon and text both start at its inner
        // top.
        const int inner = qMax(text.height(), icon.height());
        const QSize box(kNoticeInnerMargins.left() + icon.width() + kNoticeSpacing + text.width()
                            + kNoticeInnerMargins.right(),
                        kNoticeInnerMargins.top() + inner + kNoticeInnerMargins.bottom());
        const int room = rect.width() - kNoticeMargins.left() - kNoticeMargins.right();
        const int left = rect.left() + kNoticeMargins.left() + qMax(0, (room - box.width()) / 2);
        parts.notice = QRect(QPoint(left, rect.top() + kNoticeMargins.top()), box);
        const QPoint inside = parts.notice.topLeft() + QPoint(kNoticeInnerMargins.left(), kNoticeInnerMargins.top());
        parts.icon = QRect(inside, icon);
        parts.text = QRect(inside + QPoint(icon.width() + kNoticeSpacing, 0), text);
        return parts;
    }
    case ChatCore::HistoryRow::Kind::Message:
        break;
    }
    const ChatCore::MessageRow& message = row.message;
    const RowMetrics& metrics = metricsOf(density_);
    const QMargins margins = messageMargins(message.entry.mine, message.position, density_);
    const int room = bubbleTextWidth(layoutWidth_, message.entry.mine);
    const QSize text = textSizeOf(row);
    // A part not shown gets an invalid size of -1 by -1. Its width never wins the comparison
    // below, but its height would skew the sum, so heights are added only under the same flags.
    const QSize author = message.showAuthor ? lineSize(look.author->font(), message.entry.from) : QSize();
    const QSize time = message.showTime ? lineSize(look.time->font(), message.timeText) : QSize();
    // The widest line decides, up to the room: in a room of 400, a text of 120 and an author of
    // 150 give 150, while an author of 500 gives 400 and is elided in paint().
    const int contentWidth = qMin(room, qMax(text.width(), qMax(author.width(), time.width())));
    int contentHeight = text.height();
    if (message.showAuthor)
        contentHeight += author.height() + metrics.bubbleSpacing;
    if (message.showTime)
        contentHeight += metrics.bubbleSpacing + time.height();
    const QSize bubble(metrics.bubbleMargins.left() + contentWidth + metrics.bubbleMargins.right(),
                       metrics.bubbleMargins.top() + contentHeight + metrics.bubbleMargins.bottom());
    const int top = rect.top() + margins.top();
    if (message.alignRight) {
        // Normally the bubble ends at the right margin. In a rect too narrow for it, such as the
        // empty one from sizeHint(), it starts at the left margin instead: a margin of 10 and a
        // bubble of 100 make 109 its last pixel.
        const int right = qMax(rect.right() - margins.right(), rect.left() + margins.left() + bubble.width() - 1);
        parts.bubble = QRect(QPoint(right - bubble.width() + 1, top), bubble);
    } else {
        // The avatar's column is there in every peer row: the avatar or its place.
        const int left = rect.left() + margins.left();
        if (message.showAvatar)
            parts.avatar = QRect(left, top, kMessageAvatarSize, kMessageAvatarSize);
        else
            parts.avatar = QRect(left, top, kMessageAvatarSize, 0);
        parts.bubble = QRect(QPoint(left + kMessageAvatarSize + kMessageRowSpacing, top), bubble);
    }
    // Goes down through author, text and time with the same heights and spacings as contentHeight
    // adds up; a change to one needs the other, or the parts no longer fill the bubble.
    int y = parts.bubble.top() + metrics.bubbleMargins.top();
    const int x = parts.bubble.left() + metrics.bubbleMargins.left();
    if (message.showAuthor) {
        parts.author = QRect(QPoint(x, y), QSize(contentWidth, author.height()));
        y += author.height() + metrics.bubbleSpacing;
    }
    parts.text = QRect(QPoint(x, y), text);
    y += text.height();
    // The time gets the whole content width, so that its alignment has room to work in even when
    // the text is wider.
    if (message.showTime)
        parts.time = QRect(QPoint(x, y + metrics.bubbleSpacing), QSize(contentWidth, time.height()));
    return parts;
}

// Draws boxes first, then what lies on them, and the row's text last. Fonts, pens and the
// translation are undone before returning, so the next row starts with the painter as it was.
void RowPainter::paint(QPainter* painter, const ChatCore::HistoryRow& row, const QRect& rect, const TextMarks& marks)
{
    Prototypes& look = prototypes();
    // Laid out (and kept) before the parts are set out, which then find it.
    TextBlock* text = textOf(row);
    const Geometry parts = geometry(row, rect);
    painter->save();
    if (row.kind == ChatCore::HistoryRow::Kind::Separator) {
        paintStyled(painter, look.line, parts.leftLine);
        paintStyled(painter, look.line, parts.rightLine);
        painter->setFont(look.date->font());
        painter->setPen(textColour(look.date));
        painter->drawText(parts.label, Qt::AlignCenter | Qt::TextSingleLine, row.separatorText);
        painter->restore();
        // A separator must leave here: its text is null, and the code below uses it.
        return;
    }
    const bool notice = row.kind == ChatCore::HistoryRow::Kind::Notice;
    const bool mine = !notice && row.message.entry.mine;
    // The sample label that gives the text its colour, its palette and the colours of its marks.
    MessageText* textLook = notice ? look.noticeText : mine ? look.myText : look.theirText;
    if (notice) {
        paintStyled(painter, look.notice, parts.notice);
        painter->setFont(look.noticeIcon->font());
        painter->setPen(textColour(look.noticeIcon));
        painter->drawText(parts.icon, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          row.warning ? kWarningIcon : look.noticeIcon->text());
    } else {
        const ChatCore::MessageRow& message = row.message;
        if (message.showAvatar) {
            paintStyled(painter, look.avatar, parts.avatar);
            painter->setFont(look.avatar->font());
            painter->setPen(textColour(look.avatar));
            painter->drawText(parts.avatar, Qt::AlignCenter | Qt::TextSingleLine, message.avatarText);
        }
        paintStyled(painter, mine ? look.myBubble : look.theirBubble, parts.bubble);
        if (message.showAuthor) {
            painter->setFont(look.author->font());
            painter->setPen(textColour(look.author));
            painter->drawText(
                parts.author, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetrics(look.author->font()).elidedText(message.entry.from, Qt::ElideRight, parts.author.width()));
        }
        if (message.showTime) {
            painter->setFont(look.time->font());
            painter->setPen(textColour(look.time));
            painter->drawText(parts.time, int(message.timeAlignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                              message.timeText);
        }
    }
    QList<TextBlock::Mark> painted;
    // The mark at index `current` gets its own colour; if no index matches, all get the ordinary
    // one.
    for (int i = 0; i < marks.marks.size(); ++i)
        painted.append(TextBlock::Mark{marks.marks.at(i).first, marks.marks.at(i).second,
                                       i == marks.current ? textLook->currentMarkColor() : textLook->markColor()});
    // The block paints from its own origin, so the painter is moved there. This comes after the
    // other parts, which are drawn in the coordinates of `rect`.
    painter->translate(parts.text.topLeft());
    text->paint(painter, textColour(textLook), painted, marks.selectionFrom, marks.selectionTo, textLook->palette());
    painter->restore();
}
