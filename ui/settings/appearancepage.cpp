// The Appearance and About pages.
#include "settings/appearancepage.h"

#include "settings/preferencepages.h"
#include "shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <iterator>

using WidgetBuild::makeLabel;

namespace {
constexpr int kCardMarginH = 16;
constexpr int kCardMarginV = 12;
constexpr int kThemeSpacing = 12;
constexpr int kSwatchSpacing = 10;
constexpr int kAboutSpacing = 16;
constexpr int kLogoSize = 72;
constexpr int kFactsMarginH = 20;
constexpr int kFactsMarginV = 16;
constexpr int kFactsSpacing = 10;

// Restyles `widget` after one of the properties the sheets select by changed.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QWidget* makeCard(QBoxLayout* layout, int marginH, int marginV, int spacing)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    layout->setContentsMargins(marginH, marginV, marginH, marginV);
    layout->setSpacing(spacing);
    card->setLayout(layout);
    return card;
}
} // namespace

const QStringList& AppearancePage::accentColors()
{
    static const QStringList colors{QStringLiteral("#3b8beb"), QStringLiteral("#5b5bd6"), QStringLiteral("#25a868"),
                                    QStringLiteral("#e05454"), QStringLiteral("#f59e0b"), QStringLiteral("#ec4899")};
    return colors;
}

AppearancePage::AppearancePage(Language language, QWidget* parent)
    : SettingsPage(pick(Texts::settingsNavAppearance, language), kSpacing, parent)
{
    auto* themeLayout = new QHBoxLayout;
    QWidget* themeCard = makeCard(themeLayout, kCardMarginH, kCardMarginV, kThemeSpacing);
    const TextPair themes[] = {Texts::appearanceDark, Texts::appearanceLight, Texts::appearanceSystem};
    for (int i = 0; i < int(std::size(themes)); ++i) {
        auto* button = new QPushButton(pick(themes[i], language), themeCard);
        button->setObjectName(QStringLiteral("themeButton"));
        button->setCheckable(true);
        button->setChecked(i == Dark);
        button->setProperty("marked", i == Dark);
        button->setCursor(Qt::PointingHandCursor);
        SettingsRows::clickOnReturn(button);
        connect(button, &QPushButton::clicked, this, [this, i] { chooseTheme(i); });
        themeButtons.append(button);
        themeLayout->addWidget(button);
    }
    addSection(pick(Texts::appearanceThemeHeader, language), {themeCard});

    auto* swatchLayout = new QHBoxLayout;
    QWidget* swatchCard = makeCard(swatchLayout, kCardMarginH, kCardMarginV, kSwatchSpacing);
    for (int i = 0; i < accentColors().size(); ++i) {
        const QString& color = accentColors()[i];
        auto* swatch = new QPushButton(swatchCard);
        swatch->setObjectName(QStringLiteral("accentSwatch"));
        swatch->setFixedSize(kSwatchSize, kSwatchSize);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->setProperty("accentColor", color);
        // The sheet paints swatch i by this index, each in a colour role of its
        // own that a chosen accent leaves alone.
        swatch->setProperty("swatch", i);
        swatch->setProperty("chosen", i == 0);
        swatch->setAccessibleName(pick(Texts::appearanceSwatchName, language).arg(color));
        SettingsRows::clickOnReturn(swatch);
        connect(swatch, &QPushButton::clicked, this, [this, swatch] { chooseAccent(swatch); });
        swatches.append(swatch);
        swatchLayout->addWidget(swatch);
    }
    swatchLayout->addStretch();
    addSection(pick(Texts::appearanceAccentHeader, language), {swatchCard});

    using PreferencePages::makeTableToggle;
    addSection(pick(Texts::appearanceEffectsHeader, language),
               {makeTableToggle({Texts::appearanceAnimations, Texts::appearanceAnimationsSub, true}, language),
                makeTableToggle({Texts::appearanceTransparency, Texts::appearanceTransparencySub, false}, language),
                makeTableToggle({Texts::appearanceRounded, Texts::appearanceRoundedSub, true}, language)});
}

void AppearancePage::chooseTheme(int index)
{
    for (int i = 0; i < themeButtons.size(); ++i)
        setStyleProperty(themeButtons[i], "marked", i == index);
    emit themeChosen(index);
}

void AppearancePage::chooseAccent(QPushButton* chosen)
{
    for (QPushButton* swatch : swatches)
        setStyleProperty(swatch, "chosen", swatch == chosen);
    emit accentChosen(chosen->property("accentColor").toString());
}

namespace AboutPage {

QString versionText() { return pick(Texts::aboutVersion, Language::English) + QStringLiteral(KESTRUNE_VERSION); }

SettingsPage* buildSettingsAbout(Language language)
{
    auto* page = new SettingsPage(QString(), kAboutSpacing);
    page->setAccessibleName(pick(Texts::settingsNavAbout, language));

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* logo = makeLabel(QStringLiteral("KE"), "aboutLogo", header);
    logo->setFixedSize(kLogoSize, kLogoSize);
    logo->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(logo);
    auto* column = new QVBoxLayout;
    column->addWidget(makeLabel(pick(Texts::aboutName, language), "aboutName", header));
    column->addWidget(makeLabel(versionText(), "aboutVersion", header));
    column->addWidget(makeLabel(pick(Texts::aboutTagline, language), "aboutTagline", header));
    headerLayout->addLayout(column, 1);
    headerLayout->addStretch();
    page->addWidget(header);

    // Each fact holds: the client refuses anything below TLS 1.3, and LICENSE is the MIT text.
    struct Fact
    {
        TextPair label;
        const char* value;
    };
    const Fact facts[] = {
        {Texts::aboutEncryption, "RSA-2048 + AES-256-GCM"},
        {Texts::aboutProtocol, "TLS 1.3"},
        {Texts::aboutBackend, ".NET 8 / ASP.NET Core"},
        {Texts::aboutClient, "C++20 / Qt 6 Widgets"},
        {Texts::aboutLicense, "MIT"},
    };
    auto* factsLayout = new QVBoxLayout;
    QWidget* factsCard = makeCard(factsLayout, kFactsMarginH, kFactsMarginV, kFactsSpacing);
    for (const Fact& fact : facts) {
        auto* row = new QHBoxLayout;
        row->addWidget(makeLabel(pick(fact.label, language), "aboutFactLabel", factsCard));
        row->addStretch();
        row->addWidget(makeLabel(QString::fromUtf8(fact.value), "aboutFactValue", factsCard));
        factsLayout->addLayout(row);
    }
    page->addWidget(factsCard);

    QLabel* notice = makeLabel(pick(Texts::aboutNotice, language), "aboutNotice", nullptr);
    notice->setAlignment(Qt::AlignCenter);
    page->addWidget(notice);
    return page;
}

} // namespace AboutPage
