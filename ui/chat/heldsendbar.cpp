/*
 * Shows why a text is being held, with one line per change, and offers two buttons whose clicks go
 * out as signals. The bar neither sends nor verifies, and it does not hide itself after a click;
 * the receiver does what follows. showFor fills and shows it for one contact, whose name is kept
 * so that retranslate can write the sentence again without being told it.
 */
#include "ui/chat/heldsendbar.h"

#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr QMargins kMargins{16, 10, 16, 10};
constexpr int kSpacing = 6;
} // namespace

using WidgetBuild::makeLabel;

HeldSendBar::HeldSendBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("heldSendBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargins);
    layout->setSpacing(kSpacing);
    heldText = makeLabel(QString(), "heldText", this);
    // Both labels wrap, so a long name or change makes the bar taller instead of wider.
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
    // This order is also the order on screen: verify again stands to the left of send anyway.
    for (QPushButton* button : {verifyAgainButton, sendAnywayButton}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(sendAnywayButton, &QPushButton::clicked, this, &HeldSendBar::sendAnywayClicked);
    connect(verifyAgainButton, &QPushButton::clicked, this, &HeldSendBar::verifyAgainClicked);
    // Stays out of sight until showFor is called.
    hide();
}

void HeldSendBar::showFor(const QString& heldPeer, const QStringList& changes, Language language)
{
    // Must be set before retranslate below, which puts the name into the title.
    peer_ = heldPeer;
    heldChanges->setText(changes.join(QLatin1Char('\n')));
    // With no changes listed the label is hidden, so it leaves no blank line between text and
    // buttons.
    heldChanges->setVisible(!changes.isEmpty());
    retranslate(language);
    show();
}

// Can be called while the bar is hidden: before the first showFor the name is simply empty, and
// showFor writes all texts again.
void HeldSendBar::retranslate(Language language)
{
    heldText->setText(pick(Texts::heldTitle, language).arg(peer_));
    sendAnywayButton->setText(pick(Texts::heldSendAnyway, language));
    verifyAgainButton->setText(pick(Texts::heldVerifyAgain, language));
    // The buttons' texts say what they do; the bar's text is their description.
    sendAnywayButton->setAccessibleName(pick(Texts::heldSendAnyway, language));
    // Reads back the label, so the title has to be written first or the description would keep the
    // former name or language.
    sendAnywayButton->setAccessibleDescription(heldText->text());
    verifyAgainButton->setAccessibleName(pick(Texts::heldVerifyAgain, language));
    verifyAgainButton->setAccessibleDescription(heldText->text());
}
