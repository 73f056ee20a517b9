// Style sheets, accent colour and the page fade.
#include "shell/theme.h"

#include "profile/profilefooter.h"
#include "shell/mainwindow.h"

#include <QEasingCurve>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>

namespace {
constexpr int kFadeDurationMs = 180;
} // namespace

namespace Theme {

QString styleSheet(bool dark)
{
    QFile file(dark ? QStringLiteral(":/themes/dark.qss") : QStringLiteral(":/themes/light.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString withAccent(const QString& sheet, const QString& accent)
{
    const QString blue = QString::fromLatin1(kAccentBlue);
    if (accent == blue)
        return sheet;
    QString result = sheet;
    result.replace(blue, accent, Qt::CaseSensitive);
    result.replace(QString::fromLatin1(kAccentDeepBlue), accent, Qt::CaseSensitive);
    return result;
}

} // namespace Theme

void MainWindow::applyTheme()
{
    // One sheet on the window styles every widget below it, the rows of the
    // lists included: setting it restyles everything already on screen.
    setStyleSheet(Theme::styleSheet(darkTheme));
    footer->showPicture(avatarPixmap);
    if (accentColor != QLatin1String(kDefaultAccent))
        setStyleSheet(Theme::withAccent(styleSheet(), accentColor));
}

void MainWindow::setAccentColor(const QString& color)
{
    accentColor = color;
    applyTheme();
}

void MainWindow::setDarkTheme(bool dark)
{
    darkTheme = dark;
    applyTheme();
}

void MainWindow::fadeIn(QWidget* w)
{
    auto* effect = new QGraphicsOpacityEffect(w);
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
        if (fading && w->graphicsEffect() == fading)
            w->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
