/*
 * Builds a fixed-size card in code and leads both buttons and reject() into choose(), which sets
 * languageIndex, stores the preference and then accepts. The look comes from one style sheet whose
 * selectors match the object names given in the constructor.
 */
#include "app/languageselectdialog.h"

#include "chat/preferences.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 420;
constexpr int kHeight = 300;
constexpr int kLogoSize = 36;
constexpr int kButtonHeight = 50;

// Renaming an object in the constructor without changing its selector here silently drops its
// style. The text is read with fromLatin1, so it should stay ASCII.
const char* const kStyle =
    "QDialog { background: transparent; }"
    "#card { background: #111e2a; border: 1px solid #1a2d40; border-radius: 16px; }"
    "#logo { background: #2e82e6; border-radius: 10px; color: #ffffff; font-size: 13px; font-weight: 800; }"
    "#brandName { font-size: 20px; font-weight: 800; color: #dce9f5; "
    "font-family: \"Segoe UI\", system-ui, sans-serif; letter-spacing: 0.5px; }"
    "#subtitle { font-size: 12px; color: #4a6e8a; font-family: \"Segoe UI\", system-ui, sans-serif; }"
    "QPushButton#langBtn { background: #0f1923; border: 1px solid #1a2d40; border-radius: 10px; color: #c8d8e8; "
    "font-size: 14px; font-family: \"Segoe UI\", system-ui, sans-serif; text-align: left; padding-left: 16px; }"
    "QPushButton#langBtn:hover { background: #162230; border-color: #2e82e6; color: #ffffff; }"
    "QPushButton#langBtn:pressed { background: #2e82e6; color: #ffffff; }";
} // namespace

LanguageSelectDialog::LanguageSelectDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(kWidth, kHeight);
    // Together with the transparent QDialog background in kStyle, this lets the desktop show
    // through outside the card's rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QString::fromLatin1(kStyle));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("card"));
    outer->addWidget(card);

    auto* layout = new QVBoxLayout(card);
    // Of the 300 pixels of height the margins take 64, and the logo, gaps and buttons 36 + 6 + 24
    // + 50 + 8 + 50 = 174, leaving 62 for the subtitle and slack. A third button with its gap
    // needs 58 more, so kHeight would have to grow.
    layout->setContentsMargins(36, 32, 36, 32);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* logo = new QLabel(QStringLiteral("KE"), card);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    logo->setAlignment(Qt::AlignCenter);
    header->addWidget(logo);
    auto* brand = new QLabel(QStringLiteral("Kestrune"), card);
    brand->setObjectName(QStringLiteral("brandName"));
    header->addWidget(brand);
    header->addStretch();
    layout->addLayout(header);
    layout->addSpacing(6);

    auto* subtitle = new QLabel(QStringLiteral("Choose your language / Välj ditt språk"), card);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    layout->addWidget(subtitle);
    layout->addSpacing(24);

    auto makeButton = [card](const QString& text) {
        auto* button = new QPushButton(text, card);
        // Both buttons share this name so that one set of style rules covers them; a lookup by
        // name cannot tell them apart.
        button->setObjectName(QStringLiteral("langBtn"));
        button->setFixedHeight(kButtonHeight);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    auto* swedish = makeButton(QStringLiteral("🇸🇪   Svenska"));
    layout->addWidget(swedish);
    layout->addSpacing(8);
    auto* english = makeButton(QStringLiteral("🇬🇧   English"));
    layout->addWidget(english);

    // The numbers go through languageFromIndex in choose(), so they must stay in step with its
    // order.
    connect(swedish, &QPushButton::clicked, this, [this] { choose(0); });
    connect(english, &QPushButton::clicked, this, [this] { choose(1); });
}

LanguageSelectDialog::~LanguageSelectDialog() = default;

// QDialog::reject() is not called, so the dialog ends as accepted and its result does not tell a
// dismissal from a click on Svenska.
void LanguageSelectDialog::reject() { choose(0); }

void LanguageSelectDialog::choose(int index)
{
    languageIndex = index;
    // Written before the dialog closes, so the choice holds even if the window fails later.
    Preferences::storeLanguage(languageFromIndex(index));
    accept();
}
