// The sidebar's footer; the picture change and the user menu come with the profile work.
#include "profile/profilefooter.h"

#include "chatformat.h"
#include "shell/clock.h"
#include "shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kFooterHeight = 58;
constexpr int kFooterAvatarSize = 34;
constexpr int kTailvaneHeight = 24;

// The picture keeps its own style (the sheets leave it alone so that a loaded
// picture can replace the initials' badge); its ring stays the default blue
// whatever the accent.
const char* const kFooterAvatarStyle =
    "background: qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #1e4a70,stop:1 #1a3a55);"
    "border-radius: 17px; border: 2px solid #3b8beb;color: #7ab0f5; font-size: 11px; font-weight: 700;";
const char* const kAvatarPictureStyle =
    "border-radius: 17px; border: 2px solid #3b8beb;background: transparent; padding: 0;";
} // namespace

using WidgetBuild::makeLabel;

ProfileFooter::ProfileFooter(Language startLanguage, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sideFooter"));
    // A widget class of its own paints the sheet's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kFooterHeight);
    auto* footerLayout = new QHBoxLayout(this);
    footerLayout->setContentsMargins(14, 0, 14, 0);
    footerLayout->setSpacing(10);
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
    tailvaneBtn = new QPushButton(pick(Texts::tailvaneButton, startLanguage), this);
    tailvaneBtn->setObjectName(QStringLiteral("tailvaneBtn"));
    tailvaneBtn->setFixedHeight(kTailvaneHeight);
    footerLayout->addWidget(tailvaneBtn);
    footerLayout->addSpacing(4);
    footerLayout->addWidget(makeLabel(QStringLiteral("›"), "footerChevron", this));
    connect(tailvaneBtn, &QPushButton::clicked, this, &ProfileFooter::privacyRequested);
    setFocusPolicy(Qt::TabFocus);
    retranslate(startLanguage);
}

ProfileFooter::~ProfileFooter() = default;

void ProfileFooter::retranslate(Language language)
{
    myStatus->setText(pick(Texts::statusOnline, language));
    setAccessibleName(pick(Texts::a11yUserMenu, language));
    footerAvatar->setAccessibleName(pick(Texts::footerAvatarTooltip, language));
    tailvaneBtn->setAccessibleDescription(pick(Texts::privacyWindowTitle, language));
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

bool ProfileFooter::handlePress(const QPoint& position)
{
    if (footerAvatar->geometry().contains(position))
        emit avatarClicked();
    else
        emit menuRequested();
    return true;
}

void ProfileFooter::mousePressEvent(QMouseEvent* event) { handlePress(event->position().toPoint()); }

void ProfileFooter::chooseAvatar() { }
void ProfileFooter::showUserMenu(QWidget*) { }
void ProfileFooter::onAvatarUploaded(bool, const QString&) { }

void ProfileFooter::showConfirmation(const QString& text, Language language)
{
    myStatus->setText(text);
    Clock::singleShot(kConfirmationMs, this,
                      [this, language] { myStatus->setText(pick(Texts::statusOnline, language)); });
}

void ProfileFooter::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        emit menuRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}
