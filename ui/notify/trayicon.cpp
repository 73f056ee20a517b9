/*
 * Paints the tray picture into a pixmap and turns the tray's events into signals, leaving it to
 * the receivers to act on them. The count and the theme live in count_ and dark_: setCount stores
 * both, then paintIcon and retranslate redraw the picture and the tooltip from them. A message
 * leaves its conversation in messagePeer_, because the tray's click signal does not say which
 * message it belongs to.
 */
#include "ui/notify/trayicon.h"

#include "chat/unreadcounts.h"
#include "ui/shell/theme.h"
#include "ui/texts.h"

#include <QAction>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
// The letters and the badge, as parts of the icon's side.
constexpr qreal kCornerPart = 0.22;
// With a side of 64 the letters get a font of int(24.32) = 24 pixels, the badge is 35.84 high and
// its text gets int(19.2) = 19.
constexpr qreal kLetterPart = 0.38;
constexpr qreal kBadgePart = 0.56;
constexpr qreal kBadgeTextPart = 0.3;
constexpr qreal kBadgePaddingPart = 0.4; // of the badge's height, beside a long count

QColor roleColor(const char* role, bool dark)
{
    const Theme::RoleValues values = Theme::builtInPalette().value(QString::fromLatin1(role));
    return QColor(dark ? values.dark : values.light);
}
} // namespace

TrayIcon::TrayIcon(Language language, QObject* parent) : QObject(parent), language_(language)
{
    menu_ = new QMenu;
    openAction_ = menu_->addAction(QString());
    quitAction_ = menu_->addAction(QString());
    connect(openAction_, &QAction::triggered, this, &TrayIcon::openRequested);
    connect(quitAction_, &QAction::triggered, this, &TrayIcon::quitRequested);
    icon_ = new QSystemTrayIcon(this);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click toggles; other reasons, such as a request for the context menu, are
        // dropped here.
        if (reason == QSystemTrayIcon::Trigger)
            emit toggleRequested();
    });
    connect(icon_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (!messagePeer_.isEmpty())
            emit messageChosen(messagePeer_);
    });
    // Gives the two still empty actions their labels, so the menu, the actions and the icon must
    // exist by now. The picture is set before show() so that the entry does not appear blank.
    retranslate(language);
    paintIcon();
    icon_->show();
}

// The menu has no widget parent (a tray menu is a window of its own).
TrayIcon::~TrayIcon() { delete menu_; }

void TrayIcon::retranslate(Language language)
{
    language_ = language;
    openAction_->setText(pick(Texts::trayOpen, language_));
    quitAction_->setText(pick(Texts::trayQuit, language_));
    icon_->setToolTip(count_ > 0 ? pick(Texts::trayTooltipUnread, language_).arg(count_) : QStringLiteral("Kestrune"));
}

void TrayIcon::setCount(int count, bool dark)
{
    // The fields start as 0 and true, which the constructor has painted already, so a first call
    // with those values does nothing.
    if (count == count_ && dark == dark_)
        return;
    count_ = count;
    dark_ = dark;
    paintIcon();
    retranslate(language_);
}

QIcon TrayIcon::icon() const { return icon_->icon(); }

void TrayIcon::showMessage(const QString& peer, const QString& title, const QString& text)
{
    messagePeer_ = peer;
    icon_->showMessage(title, text, QSystemTrayIcon::Information);
}

// The rail's logo (the letters on the accent), with the count in a badge at
// its upper right corner.
void TrayIcon::paintIcon()
{
    QPixmap picture(kIconSize, kIconSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(roleColor(Theme::kAccentRole, dark_));
    painter.drawRoundedRect(QRectF(0, 0, kIconSize, kIconSize), kIconSize * kCornerPart, kIconSize * kCornerPart);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(int(kIconSize * kLetterPart));
    painter.setFont(font);
    painter.setPen(roleColor("onAccent", dark_));
    painter.drawText(QRectF(0, 0, kIconSize, kIconSize), Qt::AlignCenter, QStringLiteral("KE"));
    if (count_ > 0) {
        // A round badge, as wide as a longer count ("99+") needs, at the right edge.
        const QString text = UnreadCounts::badgeText(count_);
        font.setPixelSize(int(kIconSize * kBadgeTextPart));
        const qreal side = kIconSize * kBadgePart;
        // At a side of 64 the padding is 35.84 * 0.4 = 14.34, so text up to about 21.5 wide keeps
        // the badge round. Wider text stretches it to the left, at most across the whole icon.
        const qreal width =
            qMin<qreal>(kIconSize, qMax(side, QFontMetricsF(font).horizontalAdvance(text) + side * kBadgePaddingPart));
        const QRectF badge(kIconSize - width, 0, width, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(roleColor("dangerText", dark_));
        painter.drawRoundedRect(badge, side / 2, side / 2);
        painter.setFont(font);
        painter.setPen(roleColor("onAccent", dark_));
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    painter.end();
    icon_->setIcon(QIcon(picture));
}
