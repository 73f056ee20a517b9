/*
 * Matches the command line against a few fixed arguments and returns the finished text for main to
 * print, or nothing.
 */
#include "app/commandline.h"

#include <string_view>

namespace CommandLine {

std::string versionText() { return std::string("kestrune ") + KESTRUNE_VERSION + "\n"; }

std::string usageText()
{
    return "usage: kestrune [--version | --help] [Qt options]\n"
           "The Kestrune desktop messaging client.\n"
           "  --version    print the version and exit\n"
           "  --help, -h   print this help and exit\n"
           "KESTRUNE_SERVICE_URL in the environment overrides the service address set at build time.\n";
}

std::optional<std::string> infoText(int argc, const char* const* argv)
{
    // Starts at 1 because argv[0] is the program's name. Matching is exact and case-sensitive, so
    // "--Version" is passed over.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--version")
            return versionText();
        if (arg == "--help" || arg == "-h")
            return usageText();
    }
    return std::nullopt;
}

} // namespace CommandLine
