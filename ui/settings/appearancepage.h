#pragma once

#include "chat/aboutfacts.h"
#include "chat/preferences.h"
#include "ui/settings/settingsrows.h"
#include "ui/texts.h"

#include <functional>

#include <QList>
#include <QString>

class QPushButton;

// The Appearance section: three theme buttons, six accent swatches (each
// carrying its colour in the `accentColor` property) and the effect toggles
// (animations bound to the user's Preferences; the others not available).
// The page marks the choice, starting from the stored one; the window stores
// and applies it.
class AppearancePage : public SettingsPage
{
    Q_OBJECT

public:
    enum ThemeIndex { Dark = 0, Light = 1, System = 2 };
    static constexpr int kSwatchSize = 28;
    static const QStringList& accentColors();

    AppearancePage(Language language, Preferences& preferences, QWidget* parent = nullptr);

    static Preferences::Theme themeOf(int themeIndex);
    static int indexOf(Preferences::Theme theme);
    // The swatch of `color` ("#rrggbb"); the first (the theme's own) for any other.
    static int swatchOf(const QString& color);

    // Marks `theme` and `swatch` as chosen without applying them (a rebuilt page
    // shows the choice in force).
    void showChoice(int theme, int swatch);
    int markedTheme() const;
    int chosenSwatch() const;

    QList<QPushButton*> themeButtons;
    QList<QPushButton*> swatches;

signals:
    void themeChosen(int index);
    void accentChosen(const QString& color);

private:
    void chooseTheme(int index);
    void chooseAccent(QPushButton* swatch);
};

// The About section: monogram, name, the project's version, tagline, the
// technical facts (AboutFacts, read again whenever the page is shown) and the
// licence notice.
namespace AboutPage {
using FactSource = std::function<AboutFacts::Known()>;
// "Version " and the project version, in both languages.
QString versionText();
SettingsPage* buildSettingsAbout(Language language, FactSource facts);
} // namespace AboutPage
