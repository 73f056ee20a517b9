// The Account section of the settings view.
#include "ui/settings/accountpage.h"

#include "api/apiclient.h"
#include "chat/chatformat.h"
#include "chat/profiletext.h"
#include "ui/shell/circularavatar.h"
#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

using WidgetBuild::makeLabel;

namespace {
constexpr int kCardMargin = 20;
constexpr int kCardSpacing = 14;
constexpr int kAvatarTextGap = 16;

// Finds the line edit inside a finished input row by its object name, so that name must match the
// one SettingsRows::makeInputRow gives it: findChild returns null for an unknown name, and the
// next step uses the result at once.
QLineEdit* readOnlyEdit(QWidget* row)
{
    auto* edit = row->findChild<QLineEdit*>(QStringLiteral("settingsInput"));
    edit->setReadOnly(true);
    return edit;
}
} // namespace

// The card goes in first and so stands above the sections. The page starts without a user: the
// name fields, the badge and the bio stay empty until showUser fills them.
AccountPage::AccountPage(ApiClient& api, Language language, QWidget* parent)
    : SettingsPage(pick(Texts::settingsNavAccount, language), kSpacing, parent), api_(api), language_(language)
{
    addWidget(buildCard());

    QWidget* usernameRow = SettingsRows::makeInputRow(pick(Texts::accountUsername, language), QString(), QString());
    usernameInfo = readOnlyEdit(usernameRow);
    // The bio is written in the card above; it is not repeated here.
    addSection(pick(Texts::accountInfoHeader, language), {usernameRow});

    // Neither action has its work in the client or the service yet: shown, never claimed.
    const QString notAvailable = pick(Texts::settingsNotAvailable, language);
    QWidget* passwordRow =
        SettingsRows::makeButtonRow(pick(Texts::accountChangePassword, language), pick(Texts::accountChange, language),
                                    SettingsRows::ButtonStyle::Default, {}, notAvailable);
    // Both button rows use the same object name, so each button is looked up within its own row; a
    // search from the page could return either one.
    changePasswordBtn = passwordRow->findChild<QPushButton*>(QStringLiteral("settingsRowButton"));
    addSection(pick(Texts::accountPasswordHeader, language), {passwordRow});
    QWidget* logoutRow = SettingsRows::makeButtonRow(pick(Texts::accountLogoutAll, language),
                                                     pick(Texts::accountLogoutAllButton, language),
                                                     SettingsRows::ButtonStyle::Danger, {}, notAvailable);
    logoutAllBtn = logoutRow->findChild<QPushButton*>(QStringLiteral("settingsRowButton"));
    addSection(pick(Texts::accountHeader, language), {logoutRow});
    changePasswordBtn->setToolTip(notAvailable);
    logoutAllBtn->setToolTip(notAvailable);
}

// Builds the card without a parent and leaves it to the constructor to place. The widgets kept in
// members here are the ones showUser, showPicture and the save steps change later, so this has to
// run before any of those.
QWidget* AccountPage::buildCard()
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    layout->setSpacing(kCardSpacing);

    auto* avatarRow = new QHBoxLayout;
    settingsAvatarBtn = new QPushButton(card);
    settingsAvatarBtn->setObjectName(QStringLiteral("settingsAvatarBtn"));
    settingsAvatarBtn->setFixedSize(kAvatarSize, kAvatarSize);
    settingsAvatarBtn->setCursor(Qt::PointingHandCursor);
    settingsAvatarBtn->setToolTip(pick(Texts::accountAvatarTooltip, language_));
    settingsAvatarBtn->setAccessibleName(pick(Texts::accountAvatarTooltip, language_));
    SettingsRows::clickOnReturn(settingsAvatarBtn);
    connect(settingsAvatarBtn, &QPushButton::clicked, this, &AccountPage::avatarChangeRequested);
    avatarRow->addWidget(settingsAvatarBtn);
    avatarRow->addSpacing(kAvatarTextGap);
    auto* nameColumn = new QVBoxLayout;
    accountName = makeLabel(QString(), "accountName", card);
    nameColumn->addWidget(accountName);
    QLabel* hint = makeLabel(pick(Texts::accountAvatarHint, language_), "accountAvatarHint", card);
    hint->setWordWrap(true);
    nameColumn->addWidget(hint);
    // Takes up the spare height, keeping the name and the hint together at the top beside the
    // taller picture.
    nameColumn->addStretch();
    avatarRow->addLayout(nameColumn, 1);
    layout->addLayout(avatarRow);

    // The service keeps no display name: the name is the account's, shown as
    // it is, read-only, and the line below it says why.
    QLabel* nameLabel = makeLabel(pick(Texts::accountDisplayName, language_), "settingsInputLabel", card);
    layout->addWidget(nameLabel);
    displayNameEdit = new QLineEdit(card);
    displayNameEdit->setObjectName(QStringLiteral("settingsInput"));
    displayNameEdit->setReadOnly(true);
    displayNameEdit->setAccessibleName(nameLabel->text());
    const QString why = pick(Texts::accountDisplayNameFixed, language_);
    displayNameEdit->setToolTip(why);
    displayNameEdit->setAccessibleDescription(why);
    nameLabel->setBuddy(displayNameEdit);
    layout->addWidget(displayNameEdit);
    displayNameReason = makeLabel(why, "accountNameReason", card);
    displayNameReason->setWordWrap(true);
    layout->addWidget(displayNameReason);

    QLabel* bioLabel = makeLabel(pick(Texts::accountBio, language_), "settingsInputLabel", card);
    layout->addWidget(bioLabel);
    bioEdit = new QTextEdit(card);
    bioEdit->setObjectName(QStringLiteral("settingsBioEdit"));
    // Pasted text loses its formatting, in line with save, which reads the field as plain text.
    bioEdit->setAcceptRichText(false);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    bioEdit->setTabChangesFocus(true);
    bioEdit->setPlaceholderText(pick(Texts::accountBioPlaceholder, language_));
    bioEdit->setFixedHeight(kBioHeight);
    bioEdit->setAccessibleName(bioLabel->text());
    bioLabel->setBuddy(bioEdit);
    // This fires for text set by code as well as for typing, so the bio put in by showUser passes
    // through the same limit.
    connect(bioEdit, &QTextEdit::textChanged, this, &AccountPage::keepBioWithinLimit);
    layout->addWidget(bioEdit);

    saveError = makeLabel(QString(), "settingsSaveError", card);
    saveError->setWordWrap(true);
    saveError->hide();
    layout->addWidget(saveError);

    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch();
    saveProfileBtn = new QPushButton(pick(Texts::accountSave, language_), card);
    saveProfileBtn->setObjectName(QStringLiteral("settingsSaveBtn"));
    saveProfileBtn->setCursor(Qt::PointingHandCursor);
    saveProfileBtn->setAccessibleName(saveProfileBtn->text());
    SettingsRows::clickOnReturn(saveProfileBtn);
    connect(saveProfileBtn, &QPushButton::clicked, this, &AccountPage::save);
    saveRow->addWidget(saveProfileBtn);
    layout->addLayout(saveRow);
    return card;
}

// Resets the whole card for a user, replacing any unsaved bio text. Raising the generation cuts
// off a save still under way: one begun at generation 4 finds 5 when its reply comes and is
// dropped. Since finishSave then never runs for it, the save button has to be restored here.
void AccountPage::showUser(const QString& name, const QString& bio)
{
    ++userGeneration_;
    username_ = name;
    // The previous user's picture must go before the initials appear, so showPicture has to be
    // called after showUser, not before it.
    settingsAvatarBtn->setIcon(QIcon());
    settingsAvatarBtn->setText(ChatFormat::initials(name));
    setPictureShown(false);
    accountName->setText(name);
    displayNameEdit->setText(name);
    usernameInfo->setText(name);
    bioEdit->setPlainText(ProfileText::capped(bio));
    saveError->clear();
    saveError->hide();
    saveProfileBtn->setEnabled(true);
    saveProfileBtn->setText(pick(Texts::accountSave, language_));
}

// A null picture changes nothing: the initials, or the picture already there, stay.
void AccountPage::showPicture(const QPixmap& picture)
{
    if (picture.isNull())
        return;
    settingsAvatarBtn->setIcon(QIcon(CircularAvatar::render(picture, kAvatarSize)));
    settingsAvatarBtn->setIconSize(QSize(kAvatarSize, kAvatarSize));
    // A push button draws its text beside its icon, so the initials are removed to leave the
    // picture alone in the button.
    settingsAvatarBtn->setText(QString());
    setPictureShown(true);
}

void AccountPage::setPictureShown(bool shown)
{
    // The sheets draw the initials' badge or a plain ring round the picture.
    settingsAvatarBtn->setProperty("picture", shown);
    // A style sheet rule that depends on a property is not applied again when the property
    // changes; unpolishing and polishing makes the style read the new value.
    settingsAvatarBtn->style()->unpolish(settingsAvatarBtn);
    settingsAvatarBtn->style()->polish(settingsAvatarBtn);
}

// Runs after each change of the text and measures it with ProfileText's own character count rather
// than the string's length. With 505 counted characters the text is replaced by its capped form;
// at exactly 500 it is left alone.
void AccountPage::keepBioWithinLimit()
{
    const QString text = bioEdit->toPlainText();
    if (ProfileText::characterCount(text) <= ProfileText::kBioMaxChars)
        return;
    // Typing or pasting past the limit keeps the first 500 characters.
    const QSignalBlocker blocker(bioEdit);
    // Without the blocker above, this call would emit textChanged and enter this method again.
    bioEdit->setPlainText(ProfileText::capped(text));
    // Replacing the text puts the cursor at the start; moving it to the end lets typing go on
    // there, even if the change was made in the middle.
    bioEdit->moveCursor(QTextCursor::End);
}

// The disabled button doubles as the mark of a save under way, so a second call returns before
// sending anything. It is set before the request goes out, and either finishSave or showUser
// clears it.
void AccountPage::save()
{
    if (!saveProfileBtn->isEnabled())
        return;
    saveProfileBtn->setEnabled(false);
    saveProfileBtn->setText(pick(Texts::accountSaving, language_));
    saveError->hide();
    const quint64 generation = userGeneration_;
    // The reply may come after the page is destroyed, so the callback holds a guarded pointer,
    // which turns null by then, instead of a bare one.
    QPointer<AccountPage> page(this);
    const QString bio = ProfileText::bioToSend(bioEdit->toPlainText());
    api_.updateProfile(username_, bio, [page, generation](bool ok, const QString& error) {
        // The pointer is tested first because reading the generation needs a living page. A reply
        // for an earlier user must not touch the button or show its error under the present one.
        if (!page || page->userGeneration_ != generation)
            return;
        page->finishSave(ok, error);
    });
}

// Reached only while the user who pressed save is still shown. Both outcomes free the button for
// another save; success is only signalled, and the error line stays hidden as save left it.
void AccountPage::finishSave(bool ok, const QString& error)
{
    saveProfileBtn->setEnabled(true);
    saveProfileBtn->setText(pick(Texts::accountSave, language_));
    if (ok) {
        emit profileSaved();
        return;
    }
    // What was typed stays in the field, for another try.
    saveError->setText(pick(Texts::accountSaveFailed, language_) + error);
    saveError->show();
}
