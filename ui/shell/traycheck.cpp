/*
 * Answers from an override in a function-local static while one is set, and otherwise from the
 * desktop.
 */
#include "ui/shell/traycheck.h"

#include <QSystemTrayIcon>

namespace TrayCheck {

namespace {
std::optional<bool>& setAnswer()
{
    static std::optional<bool> answer;
    return answer;
}
} // namespace

bool available() { return setAnswer().value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

void setAvailableForTests(std::optional<bool> answer) { setAnswer() = answer; }

} // namespace TrayCheck
