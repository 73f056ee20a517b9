#include "startup.h"

#include "mainwindow.h"

#include <QApplication>

namespace Startup {

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestrune"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
}

int run(QApplication& app)
{
    MainWindow window(0);
    window.show();
    return app.exec();
}

} // namespace Startup
