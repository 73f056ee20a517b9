#include "app/startup.h"

#include "api/serviceurl.h"
#include "app/endsignals.h"
#include "app/keychainsecretstore.h"
#include "app/languageselectdialog.h"
#include "chat/preferences.h"
#include "ui/shell/mainwindow.h"

#include <QApplication>

#include <cstdio>

namespace Startup {

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestrune"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    // Lets the desktop match the window to the installed .desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrune.Kestrune"));
}

bool serviceUrlAcceptable(QString* reason) { return ServiceUrl::isAcceptable(ServiceUrl::origin(), reason); }

int run(QApplication& app)
{
    QString reason;
    if (!serviceUrlAcceptable(&reason)) {
        std::fprintf(stderr, "Kestrune: %s\n", qPrintable(reason));
        return kExitServiceUrlRefused;
    }

    std::optional<Language> language = Preferences::storedLanguage();
    if (!language) {
        LanguageSelectDialog dialog;
        // Escape chooses the default language: the dialog always ends with a choice.
        dialog.exec();
        language = languageFromIndex(dialog.languageIndex);
    }

    KeychainSecretStore secrets;
    MainWindow window(languageIndex(*language));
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
