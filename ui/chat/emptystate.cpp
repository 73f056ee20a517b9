// The messages view with no conversation open.
#include "ui/chat/emptystate.h"

#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace {
constexpr int kEmptyInnerMaxWidth = 440;
constexpr int kEmptyInnerMargin = 32;
constexpr int kEmptyIconSize = 80;
constexpr int kHintIconWidth = 20;
constexpr int kEmptyActionHeight = 44;
constexpr int kEmptyActionMinWidth = 220;
constexpr int kNoteSpacing = 12;
} // namespace

using WidgetBuild::makeLabel;

// The row is made without a parent and gets one when the constructor adds it to the hints' layout.
// The object name of the text label matters beyond styling: retranslate finds the labels to
// rewrite by it.
QWidget* EmptyState::makeHintRow(const QString& icon, const QString& text)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("hintRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* iconLabel = makeLabel(icon, "hintIcon", row);
    iconLabel->setFixedWidth(kHintIconWidth);
    iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel);
    layout->addWidget(makeLabel(text, "hintText", row), 1);
    return row;
}

// Builds the card from the outside in: stretches that place it, then icon, title, subtitle, note,
// hints and button. The labels start empty and are filled by retranslate at the end.
EmptyState::EmptyState(Language startLanguage, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    // A widget class of its own paints the sheet's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The stretches of 2 above and 3 below hold the card a little above the middle: of 500 spare
    // pixels, 200 go above it and 300 below.
    outer->addStretch(2);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("emptyInner"));
    // The card grows with the window up to this width. At 440, the margins of 32 on either side
    // leave 376 for the texts, which wrap within that.
    inner->setMaximumWidth(kEmptyInnerMaxWidth);
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(inner);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch(3);

    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(kEmptyInnerMargin, kEmptyInnerMargin, kEmptyInnerMargin, kEmptyInnerMargin);
    // No spacing of its own, so each gap in the card is exactly the addSpacing between two parts.
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);

    auto* iconContainer = new QWidget(inner);
    iconContainer->setObjectName(QStringLiteral("emptyIconContainer"));
    iconContainer->setFixedSize(kEmptyIconSize, kEmptyIconSize);
    auto* iconLayout = new QVBoxLayout(iconContainer);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = makeLabel(QStringLiteral("💬"), "emptyIcon", iconContainer);
    icon->setAlignment(Qt::AlignCenter);
    iconLayout->addWidget(icon, 0, Qt::AlignCenter);
    layout->addWidget(iconContainer, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    title_ = makeLabel(QString(), "emptyTitle", inner);
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);
    layout->addSpacing(8);
    subtitle_ = makeLabel(QString(), "emptySubtitle", inner);
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    layout->addWidget(subtitle_);
    newDeviceNote = makeLabel(QString(), "emptyNewDeviceNote", inner);
    newDeviceNote->setAlignment(Qt::AlignCenter);
    newDeviceNote->setWordWrap(true);
    // Hidden until showNewDeviceNote(true). A hidden label takes no room in the layout, but the
    // spacings around it stay, so subtitle and hints are then 12 + 24 = 36 pixels apart.
    newDeviceNote->hide();
    layout->addSpacing(kNoteSpacing);
    layout->addWidget(newDeviceNote);
    layout->addSpacing(24);

    auto* hints = new QWidget(inner);
    hints->setObjectName(QStringLiteral("emptyHints"));
    auto* hintsLayout = new QVBoxLayout(hints);
    hintsLayout->setContentsMargins(0, 0, 0, 0);
    hintsLayout->setSpacing(8);
    // The order of these three rows must match the hintTexts array in retranslate, which pairs
    // labels and texts by position.
    hintsLayout->addWidget(makeHintRow(QStringLiteral("🔒"), pick(Texts::hintEncrypted, startLanguage)));
    hintsLayout->addWidget(makeHintRow(QStringLiteral("⚡"), pick(Texts::hintFast, startLanguage)));
    hintsLayout->addWidget(makeHintRow(QStringLiteral("🌍"), pick(Texts::hintEverywhere, startLanguage)));
    layout->addWidget(hints);
    layout->addSpacing(28);

    emptyActionBtn_ = new QPushButton(inner);
    emptyActionBtn_->setObjectName(QStringLiteral("emptyActionBtn"));
    emptyActionBtn_->setFixedHeight(kEmptyActionHeight);
    emptyActionBtn_->setMinimumWidth(kEmptyActionMinWidth);
    layout->addWidget(emptyActionBtn_, 0, Qt::AlignHCenter);
    // The click is passed on as a signal; what it leads to is decided by whoever connects to it.
    connect(emptyActionBtn_, &QPushButton::clicked, this, &EmptyState::actionClicked);
    // Has to come last, as it writes to the title, subtitle, note and button through their
    // pointers.
    retranslate(startLanguage);
}

EmptyState::~EmptyState() = default;

void EmptyState::retranslate(Language language)
{
    // The hint rows in order; each row's text label is the one named hintText.
    const TextPair hintTexts[] = {Texts::hintEncrypted, Texts::hintFast, Texts::hintEverywhere};
    // The search goes through all levels below this widget and returns the labels in the order
    // their rows were added. A further label named hintText elsewhere in the card would shift the
    // pairing.
    const QList<QLabel*> hints = findChildren<QLabel*>(QStringLiteral("hintText"));
    // Bounded by both counts: a label beyond the third keeps its text, and a missing one is no
    // error.
    for (int i = 0; i < hints.size() && i < int(std::size(hintTexts)); ++i)
        hints[i]->setText(pick(hintTexts[i], language));
    emptyActionBtn_->setText(pick(Texts::emptyAction, language));
    title_->setText(pick(Texts::emptyTitle, language));
    subtitle_->setText(pick(Texts::emptySubtitle, language));
    newDeviceNote->setText(pick(Texts::emptyNewDeviceNote, language));
}

// Only the visibility changes. The text is kept current by retranslate even while the note is
// hidden, so it appears in the right language.
void EmptyState::showNewDeviceNote(bool shown) { newDeviceNote->setVisible(shown); }
