#pragma once

#include <chrono>
#include <functional>
#include <string>

// A response that stays open: its head, then pieces of its body as they come,
// with a keep-alive piece whenever nothing came for a while, until the channel
// ends, the peer goes or the server stops. The body ends with the connection.
namespace kestrune::service::http {

// A piece that waits longer than this to be taken by the peer drops the connection.
inline constexpr std::chrono::seconds kChannelWriteTimeout{10};
// The kernel keeps this little of a held connection's unsent bytes, so that a
// peer that never reads is noticed soon and costs little.
inline constexpr int kChannelSendBuffer = 16 * 1024;
// Sent bytes unacknowledged this long: the peer is gone (a half-open connection).
inline constexpr std::chrono::seconds kChannelUnacknowledgedLimit{30};

class Channel
{
public:
    virtual ~Channel() = default;
    // The status line and headers.
    virtual std::string head() const = 0;
    // The connection holds the channel from now on: `wake`, callable from any
    // thread, tells it that take() has something or that the channel ended.
    virtual void attach(std::function<void()> wake) = 0;
    // What to write now; empty when nothing waits.
    virtual std::string take() = 0;
    virtual bool ended() const = 0;
    // The connection let go of the channel; wake is never called after this.
    virtual void detach() = 0;
    virtual std::string keepAlive() const = 0;
    virtual std::chrono::milliseconds keepAliveInterval() const = 0;
};

} // namespace kestrune::service::http
