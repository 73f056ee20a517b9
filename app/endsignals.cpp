/*
 * Bridges process signals to the Qt event loop: noteEnd writes to pipeEnds, and the other end
 * wakes a notifier that calls onEnd_. The pair is global because a signal handler receives no
 * context pointer; -1 in it means no instance holds the handlers.
 */
#include "app/endsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <array>

namespace {
#ifdef Q_OS_UNIX
// The pair's ends: the handler writes to the first, the notifier reads the second.
std::array<int, 2> pipeEnds{-1, -1};
constexpr std::array<int, 3> kEndSignals{SIGTERM, SIGINT, SIGHUP};

extern "C" void noteEnd(int)
{
    const char byte = 1;
    // Only what is safe in a signal handler; a full pair already holds a note.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
}
#endif
} // namespace

EndSignals::EndSignals(std::function<void()> onEnd, QObject* parent) : QObject(parent), onEnd_(std::move(onEnd))
{
#ifdef Q_OS_UNIX
    // A second instance returns with notifier_ still null, so its destructor leaves the first
    // one's handlers and descriptors alone.
    if (pipeEnds[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds.data()) != 0)
        return;
    for (const int number : kEndSignals) {
        struct sigaction action = {};
        action.sa_handler = noteEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Drains the non-blocking pair until read fails, so signals that arrive together give one
        // onEnd_ call.
        while (::read(pipeEnds[1], bytes, sizeof bytes) > 0) { }
        if (onEnd_)
            onEnd_();
    });
#endif
}

EndSignals::~EndSignals()
{
#ifdef Q_OS_UNIX
    if (!notifier_)
        return;
    // Handlers are reset before the descriptors close, so a late signal cannot write to a closed
    // one.
    for (const int number : kEndSignals) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
    }
    delete notifier_;
    for (int& end : pipeEnds) {
        ::close(end);
        end = -1;
    }
#endif
}
