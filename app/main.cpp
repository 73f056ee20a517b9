/*
 * Prints the requested information and exits with 0, or creates the Qt application and hands it to
 * Startup.
 */
#include "app/commandline.h"
#include "app/startup.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (const auto info = CommandLine::infoText(argc, argv)) {
        std::fputs(info->c_str(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    Startup::setApplicationIdentity();
    return Startup::run(app);
}
