/*
 * Builds a hidden row of a text and three buttons that serves one message at a time. showFor
 * stores that message's id and reason, picks the buttons, has retranslate write the texts and only
 * then shows the bar; a click sends the stored id out in a signal. retranslate writes from the
 * stored reason, so a change of language needs no new showFor.
 */
#include "ui/chat/notsentbar.h"

#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr QMargins kMargins{16, 8, 16, 8};
constexpr int kSpacing = 8;
} // namespace

using WidgetBuild::makeLabel;

NotSentBar::NotSentBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("notSentBar"));
    // A plain QWidget subclass paints no style sheet background without this.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargins);
    layout->setSpacing(kSpacing);
    notSentText = makeLabel(QString(), "notSentText", this);
    notSentText->setWordWrap(true);
    layout->addWidget(notSentText, 1);
    retryButton = new QPushButton(this);
    retryButton->setObjectName(QStringLiteral("retryButton"));
    editButton = new QPushButton(this);
    editButton->setObjectName(QStringLiteral("editNotSentButton"));
    deleteButton = new QPushButton(this);
    deleteButton->setObjectName(QStringLiteral("deleteNotSentButton"));
    for (QPushButton* button : {deleteButton, editButton, retryButton}) {
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
    }
    // The id is read at the click, so these connections, made once, serve whichever message
    // showFor set last.
    connect(retryButton, &QPushButton::clicked, this, [this] { emit retryClicked(clientMessageId_); });
    connect(editButton, &QPushButton::clicked, this, [this] { emit editClicked(clientMessageId_); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { emit deleteClicked(clientMessageId_); });
    hide();
}

void NotSentBar::showFor(const QString& clientMessageId, const QString& reason, Mend mend, Language language)
{
    clientMessageId_ = clientMessageId;
    reason_ = reason;
    // Mend::None hides both; the delete button is never hidden by itself.
    retryButton->setVisible(mend == Mend::Retry);
    editButton->setVisible(mend == Mend::Edit);
    retranslate(language);
    show();
}

void NotSentBar::retranslate(Language language)
{
    notSentText->setText(pick(Texts::notSentTitle, language).arg(reason_));
    retryButton->setText(pick(Texts::notSentRetry, language));
    editButton->setText(pick(Texts::notSentEdit, language));
    deleteButton->setText(pick(Texts::notSentDelete, language));
    // The buttons' texts say what they do; the bar's text is their description.
    retryButton->setAccessibleName(pick(Texts::notSentRetry, language));
    // Read back from the label, so its text must be set first.
    retryButton->setAccessibleDescription(notSentText->text());
    editButton->setAccessibleName(pick(Texts::notSentEdit, language));
    editButton->setAccessibleDescription(notSentText->text());
    deleteButton->setAccessibleName(pick(Texts::notSentDelete, language));
    deleteButton->setAccessibleDescription(notSentText->text());
}
