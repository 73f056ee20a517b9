#include "shell/clock.h"

namespace Clock {

namespace {
QDateTime& fixedTime()
{
    static QDateTime time;
    return time;
}
} // namespace

QDateTime now()
{
    if (fixedTime().isValid())
        return fixedTime();
    return QDateTime::currentDateTime();
}

void setFixed(const QDateTime& time) { fixedTime() = time; }

} // namespace Clock
