// The sidebar's footer: the picture and its change, the name and status, and the user menu.
#include "ui/profile/profilefooter.h"

#include "api/apiclient.h"
#include "chat/chatformat.h"
#include "ui/profile/avatarcheck.h"
#include "ui/shell/circularavatar.h"
#include "ui/shell/clock.h"
#include "ui/shell/filedialogs.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kFooterHeight = 58;
constexpr int kFooterAvatarSize = ProfileFooter::kFooterPictureSize;
constexpr int kTailvaneHeight = 24;
constexpr int kFooterSpacing = 8;
// The menu's bottom edge stays this far above the footer.
constexpr int kMenuGap = 4;
// The dynamic property that holds an action's MenuEntry as an int. showUserMenu reads the choice
// from it, so the result does not depend on the translated label or the position in the menu.
const char* const kEntryProperty = "menuEntry";

// The picture keeps its own style (the sheets leave it alone so that a loaded
// picture can replace the initials' badge); its ring stays the default blue
// whatever the accent.
const char* const kFooterAvatarStyle =
    "background: qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #1e4a70,stop:1 #1a3a55);"
    "border-radius: 17px; border: 2px solid #3b8beb;color: #7ab0f5; font-size: 11px; font-weight: 700;";
// The same ring and radius as the initials' badge, but with a transparent background, so that the
// gradient does not show behind a picture.
const char* const kAvatarPictureStyle =
    "border-radius: 17px; border: 2px solid #3b8beb;background: transparent; padding: 0;";
} // namespace

using WidgetBuild::makeLabel;

ProfileFooter::ProfileFooter(ApiClient& client, Language startLanguage, QWidget* parent) : QWidget(parent), api_(client)
{
    setObjectName(QStringLiteral("sideFooter"));
    // A widget class of its own paints the sheet's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kFooterHeight);
    // Lets the footer take focus by Tab as well as by click; without it keyPressEvent would not be
    // reached from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    auto* footerLayout = new QHBoxLayout(this);
    footerLayout->setContentsMargins(14, 0, 14, 0);
    // Tight enough for "✓ Picture updated" to show whole beside the Tailvane button.
    footerLayout->setSpacing(kFooterSpacing);
    footerAvatar = makeLabel(QStringLiteral("?"), "footerAvatar", this);
    footerAvatar->setFixedSize(kFooterAvatarSize, kFooterAvatarSize);
    footerAvatar->setAlignment(Qt::AlignCenter);
    footerAvatar->setStyleSheet(QString::fromLatin1(kFooterAvatarStyle));
    footerAvatar->setToolTip(pick(Texts::footerAvatarTooltip, startLanguage));
    footerLayout->addWidget(footerAvatar);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(2);
    myName = makeLabel(QStringLiteral("—"), "myName", this);
    myStatus = makeLabel(QStringLiteral("● Online"), "myStatus", this);
    nameColumn->addWidget(myName);
    nameColumn->addWidget(myStatus);
    footerLayout->addLayout(nameColumn);
    footerLayout->addStretch();
    tailvaneBtn_ = new QPushButton(this);
    tailvaneBtn_->setObjectName(QStringLiteral("tailvaneBtn"));
    tailvaneBtn_->setFixedHeight(kTailvaneHeight);
    footerLayout->addWidget(tailvaneBtn_);
    footerLayout->addWidget(makeLabel(QStringLiteral("›"), "footerChevron", this));
    connect(tailvaneBtn_, &QPushButton::clicked, this, &ProfileFooter::privacyRequested);
    // Fills the button's texts and replaces the status placeholder. It writes to the labels and
    // the button, so it has to come after they are created.
    retranslate(startLanguage);

    connect(&api_, &ApiClient::avatarUploaded, this, &ProfileFooter::onAvatarUploaded);
    connect(&api_, &ApiClient::avatarUploadFailed, this, [this](const QString& message) {
        MessageBoxes::warning(window(), pick(Texts::avatarUploadFailed, language_) + message);
    });
}

ProfileFooter::~ProfileFooter() = default;

void ProfileFooter::retranslate(Language current)
{
    language_ = current;
    // This also replaces a confirmation still on display. Its timer later writes the resting
    // status again, in the language current by then.
    myStatus->setText(restingStatus());
    setAccessibleName(pick(Texts::footerAccessibleName, language_));
    footerAvatar->setAccessibleName(pick(Texts::footerAvatarTooltip, language_));
    footerAvatar->setToolTip(pick(Texts::footerAvatarTooltip, language_));
    // Named for what it opens, in words and in its tooltip.
    tailvaneBtn_->setText(pick(Texts::footerPrivacyButton, language_));
    tailvaneBtn_->setToolTip(pick(Texts::footerPrivacyTooltip, language_));
    tailvaneBtn_->setAccessibleName(pick(Texts::footerPrivacyButton, language_));
    tailvaneBtn_->setAccessibleDescription(pick(Texts::footerPrivacyTooltip, language_));
}

void ProfileFooter::showUser(const QString& username)
{
    footerAvatar->setText(ChatFormat::initials(username));
    myName->setText(username);
}

void ProfileFooter::showPicture(const QPixmap& picture)
{
    if (picture.isNull())
        return;
    footerAvatar->setPixmap(picture);
    footerAvatar->setText(QString());
    footerAvatar->setStyleSheet(QString::fromLatin1(kAvatarPictureStyle));
}

void ProfileFooter::clear()
{
    footerAvatar->setPixmap(QPixmap());
    footerAvatar->setText(QStringLiteral("?"));
    footerAvatar->setStyleSheet(QString::fromLatin1(kFooterAvatarStyle));
    myName->setText(QStringLiteral("—"));
    deviceNotice_.clear();
    myStatus->setToolTip(QString());
    myStatus->setText(restingStatus());
}

// The status line when no confirmation is on display. A device notice takes precedence over
// "online", but the line shows only a short fixed text for it; the notice itself is in the
// tooltip.
QString ProfileFooter::restingStatus() const
{
    return deviceNotice_.isEmpty() ? pick(Texts::statusOnline, language_) : pick(Texts::trustOwnFooter, language_);
}

// An empty `text` ends the notice: the tooltip goes and the status returns to "online". A
// confirmation on display is overwritten at once, not waited for.
void ProfileFooter::showDeviceNotice(const QString& text)
{
    deviceNotice_ = text;
    myStatus->setToolTip(text);
    myStatus->setAccessibleDescription(text);
    myStatus->setText(restingStatus());
}

// Sends exactly one signal per press, the first area that matches deciding: the picture, then the
// status line, which counts only while there is a device notice, then everything else for the
// menu. `position` is in the footer's own coordinates, the same ones the children's geometry()
// uses.
bool ProfileFooter::handlePress(const QPoint& position)
{
    if (footerAvatar->geometry().contains(position))
        emit avatarClicked();
    else if (!deviceNotice_.isEmpty() && myStatus->geometry().contains(position))
        emit securityRequested();
    else
        emit menuRequested();
    return true;
}

void ProfileFooter::mousePressEvent(QMouseEvent* event) { handlePress(event->position().toPoint()); }

// The keyboard's way to the menu. Other keys go to the base class, which ignores what it does not
// use, so that the parent widget still gets them.
void ProfileFooter::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Menu:
        emit menuRequested();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Returns an empty path both when the dialog is cancelled and when the file is refused. The
// refusal has been explained in a warning by then, so callers need only test for empty.
QString ProfileFooter::chooseAvatar()
{
    const QString path = FileDialogs::openFile(window(), pick(Texts::avatarDialogCaption, language_),
                                               pick(Texts::avatarDialogFilter, language_));
    if (path.isEmpty())
        return {};
    const AvatarCheck::Refusal refusal = AvatarCheck::checkFile(path);
    if (refusal != AvatarCheck::Refusal::None) {
        MessageBoxes::warning(window(), pick(AvatarCheck::warningText(refusal), language_));
        return {};
    }
    return path;
}

void ProfileFooter::changePicture()
{
    const QString path = chooseAvatar();
    if (!path.isEmpty())
        api_.uploadAvatar(path);
}

QMenu* ProfileFooter::buildUserMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("userMenu"));
    const auto add = [this, menu](const TextPair& text, MenuEntry entry) {
        QAction* action = menu->addAction(pick(text, language_));
        action->setProperty(kEntryProperty, static_cast<int>(entry));
    };
    add(Texts::menuProfile, MenuEntry::Profile);
    add(Texts::menuSettings, MenuEntry::Settings);
    menu->addSeparator();
    add(Texts::menuLogout, MenuEntry::Logout);
    return menu;
}

void ProfileFooter::showUserMenu(QWidget* anchor)
{
    // exec() runs an event loop of its own, in which the window, the menu's parent, could be
    // destroyed and the menu with it. The QPointer then turns null, and deleting null does
    // nothing.
    QPointer<QMenu> menu = buildUserMenu(window());
    // The menu opens upwards, so its height is taken off as well: with a height of 100 its top is
    // 104 above the anchor's top edge.
    const QPoint above = anchor->mapToGlobal(QPoint(0, -kMenuGap - menu->sizeHint().height()));
    const QAction* chosen = menu->exec(above);
    // Read before the menu is deleted, because the action belongs to it. A menu closed without a
    // choice gives a null action and so None, which sends nothing.
    const auto entry = chosen ? static_cast<MenuEntry>(chosen->property(kEntryProperty).toInt()) : MenuEntry::None;
    // The menu lives only while it is open.
    delete menu;
    switch (entry) {
    case MenuEntry::Profile:
        emit profileRequested();
        break;
    case MenuEntry::Settings:
        emit settingsRequested();
        break;
    case MenuEntry::Logout:
        emit logoutRequested();
        break;
    case MenuEntry::None:
        break;
    }
}

void ProfileFooter::onAvatarUploaded(bool ok, const QString& localPath)
{
    if (!ok)
        return;
    // The picture is loaded from the local file. If that no longer loads, the footer stays as it
    // was, with neither a confirmation nor a signal.
    const QPixmap picture(localPath);
    if (picture.isNull())
        return;
    showPicture(CircularAvatar::render(picture, kFooterPictureSize));
    showConfirmation(pick(Texts::avatarUpdated, language_), language_);
    // Passes on the picture as loaded, not the small round one made for the footer, so that
    // receivers can render it at their own size.
    emit pictureChanged(picture);
}

void ProfileFooter::showConfirmation(const QString& text, Language)
{
    myStatus->setText(text);
    // Numbers each confirmation so that only the newest one's timer restores the status. If a
    // second starts while the first is showing, the first timer holds 1, finds 2 and leaves the
    // text alone; otherwise it would cut the second one short.
    const quint64 confirmation = ++confirmations_;
    Clock::singleShot(kConfirmationMs, this, [this, confirmation] {
        if (confirmation == confirmations_)
            myStatus->setText(restingStatus());
    });
}
