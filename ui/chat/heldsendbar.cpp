/*
 * Turns held messages and the device changes behind them into a title, a line per change and two
 * buttons. showFor stores its arguments and retranslate builds the texts from them through the
 * static content, so a change of language needs no new data. The clicks only leave as signals; the
 * bar stays up until a later showFor brings no held messages or no changes.
 */
#include "ui/chat/heldsendbar.h"

#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr QMargins kMargins{16, 10, 16, 10};
constexpr int kSpacing = 6;
} // namespace

using WidgetBuild::makeLabel;

HeldSendBar::Content HeldSendBar::content(const QString& peer, const QList<DeviceTrust::HeldChange>& changes,
                                          int heldCount, Language language)
{
    Content content;
    if (heldCount <= 0 || changes.isEmpty())
        return content;
    content.shown = true;
    const bool own = std::any_of(changes.begin(), changes.end(), [](const auto& c) { return c.own; });
    const bool theirs = std::any_of(changes.begin(), changes.end(), [](const auto& c) { return !c.own; });
    // The list is not empty here, so at least one of the two is true and the last title means
    // changes on the contact's side alone.
    const TextPair& title = own && theirs ? Texts::heldTitleBoth : own ? Texts::heldTitleOwn : Texts::heldTitle;
    content.title = pick(title, language).arg(peer);
    // Two or more held messages add their number after the title; it is filled into its own text
    // before joining, so a %1 in the peer's name stays as it is.
    if (heldCount > 1)
        content.title += QLatin1Char(' ') + pick(Texts::heldCount, language).arg(heldCount);
    for (const DeviceTrust::HeldChange& change : changes)
        content.lines.append(DeviceTrust::heldChangeText(change, peer, language));
    return content;
}

HeldSendBar::HeldSendBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("heldSendBar"));
    // A plain QWidget subclass paints no style sheet background without this.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargins);
    layout->setSpacing(kSpacing);
    heldText = makeLabel(QString(), "heldText", this);
    heldText->setWordWrap(true);
    layout->addWidget(heldText);
    heldChanges = makeLabel(QString(), "heldChanges", this);
    heldChanges->setWordWrap(true);
    layout->addWidget(heldChanges);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    verifyAgainButton = new QPushButton(this);
    verifyAgainButton->setObjectName(QStringLiteral("verifyAgainButton"));
    sendAnywayButton = new QPushButton(this);
    sendAnywayButton->setObjectName(QStringLiteral("sendAnywayButton"));
    for (QPushButton* button : {verifyAgainButton, sendAnywayButton}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(sendAnywayButton, &QPushButton::clicked, this, &HeldSendBar::sendAnywayClicked);
    connect(verifyAgainButton, &QPushButton::clicked, this, &HeldSendBar::verifyAgainClicked);
    // A child not hidden explicitly would appear with its parent, before any showFor has given it
    // texts.
    hide();
}

void HeldSendBar::showFor(const QString& heldPeer, const QList<DeviceTrust::HeldChange>& changes, int heldCount,
                          Language language)
{
    peer_ = heldPeer;
    changes_ = changes;
    heldCount_ = heldCount;
    retranslate(language);
}

void HeldSendBar::retranslate(Language language)
{
    // Before the first showFor the count is 0, so this keeps the bar hidden.
    const Content shown = content(peer_, changes_, heldCount_, language);
    setVisible(shown.shown);
    heldText->setText(shown.title);
    heldChanges->setText(shown.lines.join(QLatin1Char('\n')));
    heldChanges->setVisible(!shown.lines.isEmpty());
    sendAnywayButton->setText(pick(Texts::heldSendAnyway, language));
    verifyAgainButton->setText(pick(Texts::heldVerifyAgain, language));
    // The buttons' texts say what they do; the bar's text is their description.
    sendAnywayButton->setAccessibleName(pick(Texts::heldSendAnyway, language));
    // Read back from the label, so the label's text must be set before.
    sendAnywayButton->setAccessibleDescription(heldText->text());
    verifyAgainButton->setAccessibleName(pick(Texts::heldVerifyAgain, language));
    verifyAgainButton->setAccessibleDescription(heldText->text());
}
