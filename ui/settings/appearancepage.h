#pragma once

#include "chat/aboutfacts.h"
#include "ui/settings/settingsrows.h"
#include "ui/texts.h"

#include <functional>

#include <QList>
#include <QString>

class QPushButton;

// The Appearance section: three theme buttons, six accent swatches (each
// carrying its colour in the `accentColor` property) and three effect toggles
// that change only their own look. The page marks the choice; the window
// applies it.
class AppearancePage : public SettingsPage
{
    Q_OBJECT

public:
    enum ThemeIndex { Dark = 0, Light = 1, System = 2 };
    static constexpr int kSwatchSize = 28;
    static const QStringList& accentColors();

    explicit AppearancePage(Language language, QWidget* parent = nullptr);

    // The dark sheet for every theme but Light; the system's own setting is not read.
    static bool isDark(int themeIndex) { return themeIndex != Light; }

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
