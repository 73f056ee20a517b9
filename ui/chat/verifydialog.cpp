/*
 * Builds the dialog's fixed widgets once in the constructor and leaves whatever depends on trust
 * to refresh(), which reads it from the session anew. refresh() sets the number, the state line
 * and the mark button, then has fillDevices() throw away and rebuild both device lists. A click on
 * the mark button changes only the session; the session's signals then bring the view up to date.
 * The session is held by reference, so it must outlive the dialog.
 */
#include "ui/chat/verifydialog.h"

#include "chat/chatsession.h"
#include "chat/devicetrust.h"
#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kMargin = 24;
constexpr int kSpacing = 10;
constexpr int kListSpacing = 4;
// The number in three lines of four groups, read aloud group by group.
constexpr int kGroupsPerLine = 4;

// Empty groups are skipped, so a doubled space adds none, and an empty number gives an empty
// string. mid() stops at the end of the list: twelve groups give lines of 4, 4 and 4, ten would
// give 4, 4 and 2.
QString numberLines(const QString& number)
{
    const QStringList groups = number.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList lines;
    for (qsizetype i = 0; i < groups.size(); i += kGroupsPerLine)
        lines.append(groups.mid(i, kGroupsPerLine).join(QStringLiteral("  ")));
    return lines.join(QLatin1Char('\n'));
}

// A layout item does not own its widget, so both are deleted, the widget first because it is
// reached through the item. takeAt() answers null once the layout is empty, which ends the loop.
void clearList(QVBoxLayout* list)
{
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}
} // namespace

using WidgetBuild::makeLabel;

VerifyDialog::VerifyDialog(ChatSession& chatSession, const QString& peer, Language startLanguage, QWidget* parent)
    : QDialog(parent), session_(chatSession), contact_(peer), language_(startLanguage)
{
    setObjectName(QStringLiteral("verifyDialog"));
    setWindowTitle(pick(Texts::verifyTitle, language_).arg(peer));
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);
    layout->addWidget(makeLabel(pick(Texts::verifyTitle, language_).arg(peer), "verifyTitle", this));
    QLabel* intro = makeLabel(pick(Texts::verifyIntro, language_).arg(peer), "verifyIntro", this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    layout->addWidget(makeLabel(pick(Texts::verifyNumberLabel, language_), "verifySectionLabel", this));
    safetyNumber = makeLabel(QString(), "safetyNumber", this);
    safetyNumber->setAlignment(Qt::AlignCenter);
    safetyNumber->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Set after the interaction flags, because setting those picks a focus policy too; strong
    // focus lets Tab reach the number as well as a click.
    safetyNumber->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(safetyNumber);
    verifyState = makeLabel(QString(), "verifyState", this);
    verifyState->setWordWrap(true);
    layout->addWidget(verifyState);

    ownHeader_ = makeLabel(pick(Texts::verifyOwnDevices, language_), "verifySectionLabel", this);
    layout->addWidget(ownHeader_);
    // Made without a parent and empty: addLayout() hands it to the dialog's layout, and refresh()
    // fills it.
    ownList_ = new QVBoxLayout;
    ownList_->setSpacing(kListSpacing);
    layout->addLayout(ownList_);
    peerHeader_ = makeLabel(pick(Texts::verifyPeerDevices, language_).arg(peer), "verifySectionLabel", this);
    layout->addWidget(peerHeader_);
    peerList_ = new QVBoxLayout;
    peerList_->setSpacing(kListSpacing);
    layout->addLayout(peerList_);

    auto* buttons = new QHBoxLayout;
    markButton = new QPushButton(this);
    markButton->setObjectName(QStringLiteral("verifyMarkButton"));
    closeButton = new QPushButton(pick(Texts::verifyClose, language_), this);
    closeButton->setObjectName(QStringLiteral("verifyCloseButton"));
    // Enter closes the dialog rather than recording a verification, unless the focus is on the
    // mark button.
    closeButton->setDefault(true);
    for (QPushButton* button : {markButton, closeButton}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button, 1);
    }
    layout->addLayout(buttons);
    connect(markButton, &QPushButton::clicked, this, &VerifyDialog::onMarkClicked);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // The signal names one account. Changes in other conversations are passed over; the user's own
    // account counts too, since its devices are listed here.
    connect(&session_, &ChatSession::trustChanged, this, [this](const QString& account) {
        if (TrustStore::key(account) == TrustStore::key(contact_) || TrustStore::key(account) == session_.username())
            refresh();
    });
    connect(&session_, &ChatSession::ownDevicesChanged, this, &VerifyDialog::refresh);
    // Has to come after the labels, lists and buttons exist, as it writes to them; the mark button
    // has no text until now.
    refresh();
    closeButton->setFocus();
}

void VerifyDialog::refresh()
{
    const QString number = session_.safetyNumber(contact_);
    safetyNumber->setText(number.isEmpty() ? pick(Texts::verifyNoNumber, language_) : numberLines(number));
    safetyNumber->setProperty("empty", number.isEmpty());
    safetyNumber->setAccessibleName(pick(Texts::verifyNumberLabel, language_));
    safetyNumber->setAccessibleDescription(number.isEmpty() ? pick(Texts::verifyNoNumber, language_) : number);
    const TrustStore::Verification state = session_.verification(contact_);
    // Which side changed, as the held bar says it.
    const QList<DeviceTrust::HeldChange> changes =
        session_.trust().changesSinceVerified(contact_, QDateTime::currentDateTimeUtc());
    const bool own = std::any_of(changes.begin(), changes.end(), [](const auto& c) { return c.own; });
    const bool theirs = std::any_of(changes.begin(), changes.end(), [](const auto& c) { return !c.own; });
    // Changes on both sides pick the text for both, own changes alone the own text, and the
    // remaining cases the contact's. With one own and two contact changes, `own` and `theirs` are
    // both true, so the first text is taken. The choice is shown only when the state is Changed.
    const TextPair& changedText = own && theirs ? Texts::verifyStateBothChanged
                                  : own         ? Texts::verifyStateOwnChanged
                                                : Texts::verifyStateChanged;
    const TextPair& stateText = state == TrustStore::Verification::Verified  ? Texts::verifyStateVerified
                                : state == TrustStore::Verification::Changed ? changedText
                                                                             : Texts::verifyStateNotVerified;
    verifyState->setText(pick(stateText, language_).arg(contact_));
    verifyState->setProperty("verified", state == TrustStore::Verification::Verified);
    // A style sheet's property selectors are matched when a widget is polished, so a new value of
    // `verified` shows only after polishing again.
    verifyState->style()->unpolish(verifyState);
    verifyState->style()->polish(verifyState);
    markButton->setText(
        pick(state == TrustStore::Verification::Verified ? Texts::verifyUnmark : Texts::verifyMark, language_));
    // Without a number there is nothing the two people could have compared, so the button is off.
    markButton->setEnabled(!number.isEmpty());
    fillDevices(ownList_, session_.username(), true);
    fillDevices(peerList_, contact_, false);
}

// Rebuilds one side's list from nothing, so it can be called any number of times. `account` is
// used only for the contact's side; with `own` set the session is asked for its own devices
// instead.
void VerifyDialog::fillDevices(QVBoxLayout* list, const QString& account, bool own)
{
    clearList(list);
    const QList<DeviceTrust::Device> devices = own ? session_.ownKnownDevices() : session_.contactDevices(account);
    // Matched to the devices by index, so both lists must keep the same order and length.
    const QStringList names = DeviceTrust::distinctNames(devices, language_);
    // What came since the last verification, on this side.
    const QList<DeviceTrust::HeldChange> changes =
        session_.trust().changesSinceVerified(contact_, QDateTime::currentDateTimeUtc());
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const DeviceTrust::Device& device = devices.at(i);
        // Side, fingerprint and device id must all agree. A change recorded for the same id with
        // another fingerprint does not mark this device as new.
        const bool isNew = std::any_of(changes.begin(), changes.end(), [&](const DeviceTrust::HeldChange& change) {
            return change.own == own && change.notice.fingerprint == device.fingerprint
                   && ChatCore::sameDevice(change.notice.deviceId, device.id);
        });
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("verifyDevice"));
        auto* lineLayout = new QVBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(0);
        // `own` is tested first, so a contact's device is not labelled as this one even if its id
        // should match.
        const bool thisDevice = own && ChatCore::sameDevice(device.id, session_.deviceId());
        const QString name = names.at(i) + (thisDevice ? pick(Texts::securityThisDevice, language_) : QString())
                             + (isNew ? QStringLiteral(" · ") + pick(Texts::verifyDeviceNew, language_) : QString());
        QLabel* nameLabel = makeLabel(name, "verifyDeviceName", line);
        nameLabel->setProperty("fresh", isNew);
        lineLayout->addWidget(nameLabel);
        // 64 digits in two lines of eight groups, as they are read out.
        QLabel* fingerprint =
            makeLabel(DeviceTrust::fingerprintLines(device.fingerprint), "verifyDeviceFingerprint", line);
        fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lineLayout->addWidget(fingerprint);
        // Gives a screen reader the device and its fingerprint in one piece on the row itself.
        line->setAccessibleName(name
                                + (isNew ? QStringLiteral(", ") + pick(Texts::verifyDeviceNew, language_) : QString())
                                + QStringLiteral(", ") + DeviceTrust::groupedFingerprint(device.fingerprint));
        list->addWidget(line);
    }
}

// Asks the session for the state instead of going by the button's text, so the click acts on what
// holds now. Nothing is redrawn here; that is left to the session's signals.
void VerifyDialog::onMarkClicked()
{
    if (session_.verification(contact_) == TrustStore::Verification::Verified)
        session_.clearVerified(contact_);
    else
        session_.markVerified(contact_);
}
