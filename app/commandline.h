#pragma once

#include <optional>
#include <string>

// The few arguments the client answers on the terminal, before any Qt
// application object exists: no display is needed and no window opens.
namespace CommandLine {

// "kestrune 1.0.0", one line.
std::string versionText();

std::string usageText();

// The text to print for --version or --help (-h) anywhere on the command line,
// the first one seen winning; nothing when neither is there and the client
// should start. Every other argument is left to Qt.
std::optional<std::string> infoText(int argc, const char* const* argv);

} // namespace CommandLine
