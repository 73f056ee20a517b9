#include "app/commandline.h"
#include "app/startup.h"
#include "base/coredumps.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
#ifdef NDEBUG
    // Before any secret is in memory; a debug build keeps its core dumps.
    CoreDumps::disable();
#endif
    if (const auto info = CommandLine::infoText(argc, argv)) {
        std::fputs(info->c_str(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    Startup::setApplicationIdentity();
    return Startup::run(app);
}
