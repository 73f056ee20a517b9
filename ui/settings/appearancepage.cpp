// The Appearance and About pages.
#include "ui/settings/appearancepage.h"

#include "ui/settings/preferencepages.h"
#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <iterator>

using WidgetBuild::makeLabel;

namespace {
// Builds the appearance page and the about page. On the appearance page a click moves a mark, kept
// as a dynamic property of the buttons, and then emits a signal; storing and applying the theme or
// accent is left to whoever listens, while the animations toggle is bound straight to Preferences.
// Themes and swatches are known by their position, so the order of the lists, the ThemeIndex
// values and the sheet's swatch numbers must agree. The about page asks its fact source again on
// every show and rebuilds its rows from the answer.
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
    // Sheets match property selectors when a widget is polished, so without these two calls the
    // new value would not be seen.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The caller passes a new layout that has no parent and keeps the pointer to add its controls. The
// card takes ownership of the layout.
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

// The list is built on the first call and lives until the program ends, so references to its
// entries stay valid. The position is the swatch number the sheet paints by, so reordering changes
// which colour a number means. Entries must be lower case, because swatchOf lowers what it looks
// up.
const QStringList& AppearancePage::accentColors()
{
    static const QStringList colors{QStringLiteral("#3b8beb"), QStringLiteral("#5b5bd6"), QStringLiteral("#25a868"),
                                    QStringLiteral("#e05454"), QStringLiteral("#f59e0b"), QStringLiteral("#ec4899")};
    return colors;
}

Preferences::Theme AppearancePage::themeOf(int themeIndex)
{
    switch (themeIndex) {
    case Light:
        return Preferences::Theme::Light;
    case System:
        return Preferences::Theme::System;
    // Any number outside the enum, such as 7 or -1, gives the dark theme.
    default:
        return Preferences::Theme::Dark;
    }
}

int AppearancePage::indexOf(Preferences::Theme theme)
{
    // There is no default label, so a compiler can warn when a theme is added and not handled
    // here. Dark leaves the switch for the return below.
    switch (theme) {
    case Preferences::Theme::Light:
        return Light;
    case Preferences::Theme::System:
        return System;
    case Preferences::Theme::Dark:
        break;
    }
    return Dark;
}

// The comparison ignores case: "#E05454" gives 3. A colour not in the list, such as "#123456", is
// not found (-1) and gives 0.
int AppearancePage::swatchOf(const QString& color)
{
    const qsizetype found = accentColors().indexOf(color.toLower());
    return found < 0 ? 0 : int(found);
}

// The stored choice is read once, to place the first marks, and no signal is sent while building.
// The animations toggle keeps a pointer to `preferences`, which must therefore outlive the page.
AppearancePage::AppearancePage(Language language, Preferences& preferences, QWidget* parent)
    : SettingsPage(pick(Texts::settingsNavAppearance, language), kSpacing, parent)
{
    const int storedTheme = indexOf(preferences.theme());
    const int storedSwatch = swatchOf(preferences.accent());
    auto* themeLayout = new QHBoxLayout;
    QWidget* themeCard = makeCard(themeLayout, kCardMarginH, kCardMarginV, kThemeSpacing);
    // The order must follow ThemeIndex, Dark 0, Light 1, System 2, because the position is what
    // themeChosen carries and themeOf translates.
    const TextPair themes[] = {Texts::appearanceDark, Texts::appearanceLight, Texts::appearanceSystem};
    for (int i = 0; i < int(std::size(themes)); ++i) {
        auto* button = new QPushButton(pick(themes[i], language), themeCard);
        button->setObjectName(QStringLiteral("themeButton"));
        button->setCheckable(true);
        button->setChecked(i == storedTheme);
        // The choice is kept in this property: chooseTheme and showChoice rewrite it and
        // markedTheme reads it back.
        button->setProperty("marked", i == storedTheme);
        button->setCursor(Qt::PointingHandCursor);
        SettingsRows::clickOnReturn(button);
        // The index is captured by value, since the loop variable is gone when the click comes.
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
        // The colour travels with the button, so chooseAccent can emit it without looking in the
        // list.
        swatch->setProperty("accentColor", color);
        // The sheet paints swatch i by this index, each in a colour role of its
        // own that a chosen accent leaves alone.
        swatch->setProperty("swatch", i);
        swatch->setProperty("chosen", i == storedSwatch);
        swatch->setAccessibleName(pick(Texts::appearanceSwatchName, language).arg(color));
        SettingsRows::clickOnReturn(swatch);
        connect(swatch, &QPushButton::clicked, this, [this, swatch] { chooseAccent(swatch); });
        swatches.append(swatch);
        swatchLayout->addWidget(swatch);
    }
    swatchLayout->addStretch();
    addSection(pick(Texts::appearanceAccentHeader, language), {swatchCard});

    // Animations are the pages' fade; the window has no see-through parts,
    // and its corners are the sheet's.
    using PreferencePages::makeTableToggle;
    const bool unavailable = false;
    // Only the animations toggle gets a switch and the preferences, so it alone reads and stores a
    // state. The other two show the fixed states off and on and are disabled.
    addSection(pick(Texts::appearanceEffectsHeader, language),
               {makeTableToggle({Texts::appearanceAnimations, Texts::appearanceAnimationsSub, true, true,
                                 Preferences::Switch::Animations},
                                language, &preferences),
                makeTableToggle({Texts::appearanceTransparency, Texts::appearanceTransparencySub, false, unavailable},
                                language),
                makeTableToggle({Texts::appearanceRounded, Texts::appearanceRoundedSub, true, unavailable}, language)});
}

// Moves the marks without sending a signal, so showing a choice does not store it again. An index
// out of range clears every mark in its group, and markedTheme or chosenSwatch then falls back to
// 0.
void AppearancePage::showChoice(int theme, int swatch)
{
    for (int i = 0; i < themeButtons.size(); ++i)
        setStyleProperty(themeButtons[i], "marked", i == theme);
    for (int i = 0; i < swatches.size(); ++i)
        setStyleProperty(swatches[i], "chosen", i == swatch);
}

int AppearancePage::markedTheme() const
{
    for (int i = 0; i < themeButtons.size(); ++i)
        if (themeButtons[i]->property("marked").toBool())
            return i;
    // No button is marked, which happens after showChoice was given an index that has no button.
    return Dark;
}

int AppearancePage::chosenSwatch() const
{
    for (int i = 0; i < swatches.size(); ++i)
        if (swatches[i]->property("chosen").toBool())
            return i;
    return 0;
}

// The marks move before the signal goes out, so a listener that asks markedTheme already gets the
// new index.
void AppearancePage::chooseTheme(int index)
{
    for (int i = 0; i < themeButtons.size(); ++i)
        setStyleProperty(themeButtons[i], "marked", i == index);
    emit themeChosen(index);
}

void AppearancePage::chooseAccent(QPushButton* chosen)
{
    // Swatches are compared by address, so exactly the clicked one ends up chosen.
    for (QPushButton* swatch : swatches)
        setStyleProperty(swatch, "chosen", swatch == chosen);
    emit accentChosen(chosen->property("accentColor").toString());
}

namespace {
// The About page: its facts are read again each time it is shown, so that
// they name the service and connection of now.
class AboutView : public SettingsPage
{
public:
    AboutView(Language language, AboutPage::FactSource source)
        : SettingsPage(QString(), kAboutSpacing), language_(language), source_(std::move(source))
    { }

    // Call this once, after construction. The layout and the card must both be set before refresh
    // runs, because refresh adds its rows to the one and parents the labels on the other.
    QWidget* buildFacts()
    {
        factsLayout_ = new QVBoxLayout;
        QWidget* card = makeCard(factsLayout_, kFactsMarginH, kFactsMarginV, kFactsSpacing);
        factsCard_ = card;
        refresh();
        return card;
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // The rows are replaced before the base class handles the event, so the page does not
        // appear with old facts first.
        refresh();
        SettingsPage::showEvent(event);
    }

private:
    void refresh()
    {
        // The page may be shown before buildFacts has run, and calling an empty std::function
        // would throw.
        if (!factsLayout_ || !source_)
            return;
        // Taking an item out of a layout leaves its deletion to the caller. Each row is a nested
        // layout whose labels belong to the card, so the labels must be deleted one by one or they
        // would stay on screen under the new rows.
        while (QLayoutItem* item = factsLayout_->takeAt(0)) {
            if (QLayout* row = item->layout()) {
                while (QLayoutItem* cell = row->takeAt(0)) {
                    delete cell->widget();
                    delete cell;
                }
            }
            // For a row this is null and the delete does nothing. The row's layout is itself the
            // item, so the next line deletes it.
            delete item->widget();
            delete item;
        }
        for (const AboutFacts::Row& fact : AboutFacts::rows(source_(), language_)) {
            auto* row = new QHBoxLayout;
            // Aligned to the top, the label stays level with the first line of a value that wraps.
            row->addWidget(makeLabel(pick(fact.label, language_), "aboutFactLabel", factsCard_), 0, Qt::AlignTop);
            // A long value (an address, a library's version) wraps rather than widening the page.
            QLabel* value = makeLabel(fact.value, "aboutFactValue", factsCard_);
            value->setWordWrap(true);
            value->setAlignment(Qt::AlignRight | Qt::AlignTop);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(value, 1);
            factsLayout_->addLayout(row);
        }
    }

    Language language_;
    AboutPage::FactSource source_;
    QVBoxLayout* factsLayout_ = nullptr;
    QWidget* factsCard_ = nullptr;
};
} // namespace

namespace AboutPage {

// The prefix is always picked in English, whatever language the page uses. The macro must be a
// string literal, as QStringLiteral requires one.
QString versionText() { return pick(Texts::aboutVersion, Language::English) + QStringLiteral(KESTRUNE_VERSION); }

SettingsPage* buildSettingsAbout(Language language, FactSource facts)
{
    // Held by its own type, because buildFacts is not part of SettingsPage. No parent is given, so
    // the caller must place the returned page.
    auto* page = new AboutView(language, std::move(facts));
    // The page is built with an empty title, so its name for screen readers is set here.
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
    page->addWidget(page->buildFacts());

    QLabel* notice = makeLabel(pick(Texts::aboutNotice, language), "aboutNotice", nullptr);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    page->addWidget(notice);
    return page;
}

} // namespace AboutPage
