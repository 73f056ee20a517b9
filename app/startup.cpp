#include "app/startup.h"

#include "api/serviceurl.h"
#include "app/endsignals.h"
#include "app/keychainsecretstore.h"
#include "app/languageselectdialog.h"
#include "ui/shell/mainwindow.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>

namespace Startup {

namespace {
const char* const kLanguageKey = "language";
constexpr int kSwedishIndex = 0;
constexpr int kEnglishIndex = 1;
} // namespace

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestrune"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    // Lets the desktop match the window to the installed .desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrune.Kestrune"));
}

std::optional<int> startLanguageFor(const QVariant& stored)
{
    if (!stored.isValid())
        return std::nullopt;
    return stored.toString() == QLatin1String("en") ? kEnglishIndex : kSwedishIndex;
}

std::optional<int> startLanguageFrom(const QSettings& store)
{
    const QString key = QString::fromLatin1(kLanguageKey);
    if (!store.contains(key))
        return std::nullopt;
    return startLanguageFor(store.value(key));
}

bool serviceUrlAcceptable(QString* reason) { return ServiceUrl::isAcceptable(ServiceUrl::origin(), reason); }

int run(QApplication& app)
{
    QString reason;
    if (!serviceUrlAcceptable(&reason)) {
        std::fprintf(stderr, "Kestrune: %s\n", qPrintable(reason));
        return kExitServiceUrlRefused;
    }

    // Stays open until run() returns; read only here.
    const QSettings store;
    std::optional<int> language = startLanguageFrom(store);
    if (!language) {
        LanguageSelectDialog dialog;
        // Escape chooses the default language: the dialog always ends with a choice.
        dialog.exec();
        language = dialog.languageIndex;
    }

    KeychainSecretStore secrets;
    MainWindow window(*language);
    window.setLanguageIndex(*language);
    window.restoreWindowGeometry();
    // The remembered session is asked for first: starting in the tray waits for it.
    window.useSecretStore(&secrets);
    window.showAtStart();
    // Asked to end (a logout of the desktop, a kill): as a quit, with no question.
    const EndSignals ending([&window] {
        if (const QString waiting = window.waitingAtQuit(); !waiting.isEmpty())
            std::fprintf(stderr, "Kestrune: %s\n", qPrintable(waiting));
        QCoreApplication::quit();
    });
    return app.exec();
}

} // namespace Startup
