// Renders the sign-in page and the main page (empty state) in both themes to
// PNG files, without a display and without a service:
//   kestrune-screenshot OUTDIR
#include "languageselectdialog.h"
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {
bool save(QWidget& widget, const QDir& dir, const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = dir.filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Startup::setApplicationIdentity();
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrune-screenshot OUTDIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "could not create %s\n", argv[1]);
        return 1;
    }
    // Keep the real user's data and preferences out of it.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    bool ok = true;
    {
        LanguageSelectDialog dialog;
        dialog.show();
        ok &= save(dialog, dir, QStringLiteral("language-dialog.png"));
    }

    const struct { int language; const char* suffix; } languages[] = {{0, "sv"}, {1, "en"}};
    for (const auto& lang : languages) {
        MainWindow window(lang.language);
        window.show();
        const MainWindow::Widgets w = window.widgets();
        for (bool dark : {true, false}) {
            window.setDarkTheme(dark);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            const QString suffix = QString::fromLatin1(lang.suffix);
            w.pageStack->setCurrentWidget(w.authPage);
            ok &= save(window, dir, QStringLiteral("signin-%1-%2.png").arg(theme, suffix));
            w.pageStack->setCurrentWidget(w.mainPage);
            ok &= save(window, dir, QStringLiteral("main-%1-%2.png").arg(theme, suffix));
        }
    }
    return ok ? 0 : 1;
}
