// Style sheets, accent colour and the page fade.
#include "ui/shell/theme.h"

#include "ui/notify/colorscheme.h"
#include "ui/profile/profilefooter.h"
#include "ui/shell/mainwindow.h"

#include <QEasingCurve>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegularExpression>

namespace {
constexpr int kFadeDurationMs = 180;

// Reads the file whole as UTF-8. One that cannot be opened gives an empty string, and so an empty
// sheet or palette instead of an error.
QString resource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The match is greedy: "@accentDeep;" yields accentDeep, not accent, and stops at the semicolon. A
// hyphen or underscore ends a name too.
const QRegularExpression& tokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("@([A-Za-z][A-Za-z0-9]*)"));
    return pattern;
}
} // namespace

namespace Theme {

Palette parsePalette(const QString& text, QStringList* errors)
{
    Palette palette;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A role named a second time counts as malformed, so its first line wins. Values cannot
        // contain spaces: "shade rgba(0, 0, 0) #fff" splits into five fields and is reported.
        if (fields.size() != 3 || palette.contains(fields[0])) {
            if (errors)
                errors->append(QStringLiteral("%1: %2").arg(i + 1).arg(line));
            continue;
        }
        palette.insert(fields[0], RoleValues{fields[1], fields[2]});
    }
    return palette;
}

QStringList tokensUsed(const QString& templateSheet)
{
    QStringList names;
    for (const QRegularExpressionMatch& match : tokenPattern().globalMatch(templateSheet)) {
        const QString name = match.captured(1);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

QString expand(const QString& templateSheet, const Palette& palette, bool dark, const QString& accent)
{
    // A role's value in this theme; a value naming another role follows it once.
    const auto value = [&](const QString& role) -> QString {
        // Tested before the palette is looked at, so a chosen accent also works for a role the
        // palette lacks.
        if (!accent.isEmpty() && (role == QLatin1String(kAccentRole) || role == QLatin1String(kAccentDeepRole)))
            return accent;
        const auto found = palette.constFind(role);
        if (found == palette.constEnd())
            return QLatin1Char('@') + role;
        const QString own = dark ? found->dark : found->light;
        // One step only, which keeps two roles naming each other from looping: with a = @b and b =
        // @c, a becomes the text "@c". The accent is tested again for the target, so aliases of it
        // follow the chosen colour.
        if (own.startsWith(QLatin1Char('@')) && own.mid(1) != role) {
            const QString target = own.mid(1);
            if (!accent.isEmpty() && (target == QLatin1String(kAccentRole) || target == QLatin1String(kAccentDeepRole)))
                return accent;
            const auto next = palette.constFind(target);
            if (next != palette.constEnd())
                return dark ? next->dark : next->light;
        }
        return own;
    };

    QStringList kept;
    // Works line by line because a left-out role drops its whole line, a brace on it included.
    // Such a declaration needs a line to itself in the template.
    for (const QString& line : templateSheet.split(QLatin1Char('\n'))) {
        QString expanded;
        int from = 0;
        bool leftOut = false;
        for (const QRegularExpressionMatch& match : tokenPattern().globalMatch(line)) {
            const QString replacement = value(match.captured(1));
            // Compared after aliases are followed, so a role pointing at a left-out role drops the
            // line as well.
            if (replacement == QLatin1String(kLeftOut)) {
                leftOut = true;
                break;
            }
            expanded += QStringView(line).mid(from, match.capturedStart() - from);
            expanded += replacement;
            from = int(match.capturedEnd());
        }
        if (leftOut)
            continue;
        expanded += QStringView(line).mid(from);
        kept.append(expanded);
    }
    return kept.join(QLatin1Char('\n'));
}

QString templateSheet()
{
    // Read once, on first use, and kept until the process ends.
    static const QString sheet = resource(QStringLiteral(":/themes/theme.qss"));
    return sheet;
}

const Palette& builtInPalette()
{
    static const Palette palette = parsePalette(resource(QStringLiteral(":/themes/palette.txt")));
    return palette;
}

QString styleSheet(bool dark, const QString& accent)
{
    const Palette& palette = builtInPalette();
    const RoleValues own = palette.value(QString::fromLatin1(kAccentRole));
    // An exact comparison of strings: "#25A868" against a palette's "#25a868" counts as a chosen
    // colour and then replaces the deeper shade too.
    const bool keepsOwn = accent.isEmpty() || accent == (dark ? own.dark : own.light);
    return expand(templateSheet(), palette, dark, keepsOwn ? QString() : accent);
}

} // namespace Theme

void MainWindow::applyTheme()
{
    // One sheet on the window styles every widget below it, the rows of the
    // lists included: setting it restyles everything already on screen.
    setStyleSheet(Theme::styleSheet(darkTheme_, accentColor_));
    footer_->showPicture(avatarPixmap_);
    showUnread(); // the tray icon is painted in the theme's colours
}

void MainWindow::applyChosenTheme()
{
    switch (preferences_.theme()) {
    case Preferences::Theme::Light:
        setDarkTheme(false);
        return;
    case Preferences::Theme::System:
        // Anything but an explicit wish for light gives dark, a desktop without a preference
        // included.
        setDarkTheme(colorScheme_->preference() != ColorScheme::Preference::Light);
        return;
    case Preferences::Theme::Dark:
        break;
    }
    setDarkTheme(true);
}

void MainWindow::setAccentColor(const QString& color)
{
    // Stored first, since applyTheme builds the sheet from this field; an empty colour brings back
    // the palette's own accent.
    accentColor_ = color;
    applyTheme();
}

void MainWindow::setDarkTheme(bool dark)
{
    darkTheme_ = dark;
    applyTheme();
}

void MainWindow::fadeIn(QWidget* w)
{
    if (!preferences_.isOn(Preferences::Switch::Animations))
        return;
    auto* effect = new QGraphicsOpacityEffect(w);
    // The widget takes ownership and deletes any effect it had, so a fade begun during another
    // replaces it.
    w->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", w);
    animation->setDuration(kFadeDurationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Opacity effects left on nested pages make every later paint of the inner
    // page fail (one painter per device); the effect goes once the page is opaque.
    QPointer<QGraphicsOpacityEffect> fading = effect;
    connect(animation, &QPropertyAnimation::finished, w, [w, fading] {
        // Both tests guard a fade that was overtaken: its effect may be gone already, or the
        // widget may carry a newer one that must stay.
        if (fading && w->graphicsEffect() == fading)
            w->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
