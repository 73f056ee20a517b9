#pragma once

#include "service/httpchannel.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>

// How a connection holds a Channel, on its strand: writes what the channel has,
// waits for a wake or the keep-alive time, and ends at the first of: the
// channel ended, a write failed or timed out, the peer sent anything or closed
// (nothing is read on a channel), the server stops (it cancels the socket).
namespace kestrune::service::http {

namespace holding {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

struct Waits
{
    explicit Waits(const asio::any_io_executor& executor) : wake(executor), watcherDone(executor) { }
    asio::steady_timer wake;
    asio::steady_timer watcherDone;
    bool woken = false;
    bool peerStirred = false;
    bool watching = true;
};

// Small send buffer, and an unacknowledged send ends the connection.
inline void prepareSocket(asio::ip::tcp::socket& socket)
{
    const int fd = socket.native_handle();
    const int sendBuffer = kChannelSendBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const unsigned int unacknowledged =
        static_cast<unsigned int>(std::chrono::milliseconds(kChannelUnacknowledgedLimit).count());
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
}

} // namespace holding

// `held` is true while the connection may be cancelled by a stop.
template <class Stream>
boost::asio::awaitable<void> holdChannel(Stream& stream, boost::beast::tcp_stream& lowest, Channel& channel, bool& held,
                                         const std::atomic<bool>& stopping)
{
    namespace asio = boost::asio;
    using holding::error_code;
    using holding::Waits;
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const auto waits = std::make_shared<Waits>(executor);
    holding::prepareSocket(lowest.socket());
    channel.attach([executor, weak = std::weak_ptr<Waits>(waits)] {
        asio::post(executor, [weak] {
            if (const auto w = weak.lock()) {
                w->woken = true;
                w->wake.cancel();
            }
        });
    });
    // Anything readable (bytes or the end) ends the channel.
    asio::co_spawn(
        executor,
        [waits, &lowest]() -> asio::awaitable<void> {
            error_code ec;
            co_await lowest.socket().async_wait(asio::ip::tcp::socket::wait_read,
                                                asio::redirect_error(asio::use_awaitable, ec));
            waits->peerStirred = true;
            waits->watching = false;
            waits->wake.cancel();
            waits->watcherDone.cancel();
        },
        asio::detached);
    held = true;
    std::string out = channel.head() + channel.take();
    for (;;) {
        if (!out.empty()) {
            lowest.expires_after(kChannelWriteTimeout);
            error_code ec;
            co_await asio::async_write(stream, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                break;
            out.clear();
        }
        if (stopping.load() || waits->peerStirred || channel.ended())
            break;
        if (!waits->woken) {
            waits->wake.expires_after(channel.keepAliveInterval());
            error_code ec;
            co_await waits->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (!ec)
                out = channel.keepAlive();
        }
        waits->woken = false;
        out += channel.take();
    }
    held = false;
    channel.detach();
    error_code ignored;
    lowest.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    lowest.socket().cancel(ignored);
    if (waits->watching) {
        waits->watcherDone.expires_at(asio::steady_timer::time_point::max());
        co_await waits->watcherDone.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

} // namespace kestrune::service::http
