#pragma once

#include <optional>

// Whether the desktop shows a system tray, asked where a control depends on
// one. Tests set the answer instead of the desktop's.
namespace TrayCheck {

bool available();
// A set answer replaces the desktop's until it is reset (nullopt).
void setAvailableForTests(std::optional<bool> answer);

} // namespace TrayCheck
