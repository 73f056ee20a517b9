#include "service/httpserver.h"

#include "service/httpchannelhold.h"
#include "service/httpsupport.h"
#include "service/metrics.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <openssl/ssl.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kestrune::service::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr std::size_t kReadChunk = 8 * 1024;
// A connection's read buffer beyond this is given back once it is empty.
constexpr std::size_t kIdleBufferCapacity = 16 * 1024;
// After an answer that closes the connection, what the peer still sends is
// read and dropped for a moment so that it sees the answer instead of a reset.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kAcceptPause{50};
constexpr std::chrono::milliseconds kIdlePoll{10};

// Keeps a log entry on one line: control characters, line breaks included, become "?", so "a\nb"
// prints as "a?b". An empty text prints as "-" so that the fields of the line keep their
// positions.
std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    return out.empty() ? std::string("-") : out;
}

// A socket that serves both IP versions reports an IPv4 peer in its mapped IPv6 form. Writing it
// as plain IPv4 gives the per-address counts and the proxy check one spelling for one peer.
std::string peerAddress(const tcp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

} // namespace

// Lifts the soft limit to the hard one and reads it again, since setrlimit may be refused and the
// caller needs the value in force. 0 means that the limit could not be read.
std::size_t raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

struct HttpServer::Impl
{
    // One open connection's place under the caps; gives it back when destroyed.
    // An empty address counts toward the total only (a trusted proxy's
    // connection before its first request names the client).
    class Slot
    {
    public:
        // Counts nothing itself: acquire has already raised the counters that the destructor
        // lowers, so a Slot made anywhere else would upset them.
        Slot(Impl& impl, std::string address) : impl_(impl), address_(std::move(address)) { }
        ~Slot() { impl_.release(address_); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        // Counts the connection under another address; false when that one is full.
        bool moveTo(const std::string& address)
        {
            // Without this shortcut a client at its cap would be refused on its own connection,
            // because move looks for a free place before it gives the old one back.
            if (address == address_)
                return true;
            if (!impl_.move(address_, address))
                return false;
            // Changed only after the move succeeded, so the destructor gives back the address that
            // is really counted.
            address_ = address;
            return true;
        }

    private:
        Impl& impl_;
        std::string address_;
    };

    // What a stop needs to reach an open connection; touched only on its strand.
    struct Connection
    {
        beast::tcp_stream* lowest = nullptr;
        bool waitingIdle = false; // in a read with no request being handled
        bool waitingBody = false; // in a read of an admitted request's body
    };

    // One admitted request counted until its answer is written or its
    // connection ends, however the conversation ends.
    class Counted
    {
    public:
        explicit Counted(std::atomic<int>& count) : count_(count) { }
        ~Counted() { release(); }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        void take()
        {
            ++count_;
            held_ = true;
        }
        void release()
        {
            if (held_)
                --count_;
            held_ = false;
        }

    private:
        std::atomic<int>& count_;
        bool held_ = false;
    };

    // Where a stop reaches a connection: on its strand, unless it has ended.
    struct Known
    {
        asio::any_io_executor executor;
        std::weak_ptr<Connection> connection;
    };

    // Keeps a connection known to stop() while its conversation runs.
    class Registration
    {
    public:
        Registration(Impl& impl, const std::shared_ptr<Connection>& connection, asio::any_io_executor executor)
            : impl_(impl), key_(connection.get())
        {
            const std::lock_guard lock(impl_.connectionsMutex);
            impl_.connections.emplace(key_, Known{std::move(executor), connection});
        }
        // Runs on whichever way the conversation ends, an exception included, so the map keeps no
        // entry for an ended connection.
        ~Registration()
        {
            const std::lock_guard lock(impl_.connectionsMutex);
            impl_.connections.erase(key_);
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        Impl& impl_;
        const Connection* key_;
    };

    Impl(RequestHandler& requestHandler, ServerConfig serverConfig)
        : handler(requestHandler), config(std::move(serverConfig))
    { }

    // Null means that the total or this address is full, with no counter changed. Otherwise both
    // counters go up under one lock, and the returned Slot is the only thing that lowers them
    // again.
    std::unique_ptr<Slot> acquire(const std::string& address)
    {
        const std::lock_guard lock(mutex);
        if (total >= maxConnections)
            return nullptr;
        if (!address.empty()) {
            std::size_t& count = perAddress[address];
            if (count >= kMaxConnectionsPerAddress)
                return nullptr;
            ++count;
        }
        ++total;
        if (config.metered)
            metrics::Registry::global().connectionOpened();
        return std::make_unique<Slot>(*this, address);
    }

    // The caller holds the mutex. An entry is removed when it reaches zero, so the map does not
    // grow with every address ever seen.
    void forget(const std::string& address)
    {
        const auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second == 0)
            perAddress.erase(it);
    }

    void release(const std::string& address)
    {
        const std::lock_guard lock(mutex);
        --total;
        if (!address.empty())
            forget(address);
        if (config.metered)
            metrics::Registry::global().connectionClosed();
    }

    // Takes the new place before it gives up the old one, so a refusal leaves the connection
    // counted where it was. The total does not change, as the connection stays open.
    bool move(const std::string& from, const std::string& to)
    {
        const std::lock_guard lock(mutex);
        std::size_t& count = perAddress[to];
        if (count >= kMaxConnectionsPerAddress)
            return false;
        ++count;
        if (!from.empty())
            forget(from);
        return true;
    }

    // Runs f on the worker pool while the calling coroutine is suspended, then continues on that
    // coroutine's own executor. The I/O thread is free meanwhile, and f may refer to the
    // coroutine's variables because they outlive the wait.
    template <class F> auto onWorkers(F f) -> asio::awaitable<std::invoke_result_t<F&>>
    {
        using Result = std::invoke_result_t<F&>;
        co_return co_await asio::co_spawn(
            workers.get_executor(), [f = std::move(f)]() mutable -> asio::awaitable<Result> { co_return f(); },
            asio::use_awaitable);
    }

    // A throwing handler becomes a refusal with an internal error. If the exception went on into
    // converse, the conversation would end with inFlight still raised, and run() would wait for it
    // without end.
    Admission admitSafely(Request& request)
    {
        try {
            return handler.admit(request);
        } catch (...) {
            Admission refused;
            refused.refusal.emplace();
            sendError(*refused.refusal, kInternalError, defaultErrorMessage(kInternalError));
            return refused;
        }
    }

    Response handleSafely(Request& request)
    {
        Response response;
        try {
            response = handler.handle(request);
        } catch (...) {
            response = Response();
            sendError(response, kInternalError, defaultErrorMessage(kInternalError));
        }
        return response;
    }

    // A body in progress takes precedence over started. A kept connection waits under idleTimeout
    // until the first byte of a request arrives, and under kHeaderTimeout from then on.
    std::chrono::seconds timeoutWhile(bool readingBody, bool started) const
    {
        return readingBody ? kBodyTimeout : started ? kHeaderTimeout : config.idleTimeout;
    }

    // The client behind a trusted proxy, from the request's forwarding headers.
    void findClient(Request& request, const std::string& peer) const
    {
        // The views point into the request's own header strings, so they hold only while its
        // headers stay unchanged, as they do during the call below.
        const auto values = [&request](const char* name) {
            std::vector<std::string_view> out;
            auto [it, end] = request.headers.equal_range(name);
            for (; it != end; ++it)
                out.emplace_back(it->second);
            return out;
        };
        request.remote_addr = config.trustedProxies.clientAddress(peer, values("X-Forwarded-For"), values("Forwarded"));
    }

    // Reads requests and writes answers on one connection until either side ends it.
    template <class Stream>
    asio::awaitable<void> converse(Stream& stream, const std::string& address, int port, Slot& slot)
    {
        auto& lowest = beast::get_lowest_layer(stream);
        const auto connection = std::make_shared<Connection>();
        connection->lowest = &lowest;
        const Registration registration(*this, connection, lowest.get_executor());
        const bool behindProxy = config.trustedProxies.trusts(address);
        Exchange exchange(address, port);
        beast::flat_buffer buffer;
        std::optional<std::chrono::seconds> waiting; // the read timeout that is running
        bool handling = false;
        Counted counted(inFlight);
        Clock::time_point start;
        std::shared_ptr<Channel> channel; // set when the answer is a held channel
        for (;;) {
            if (channel) {
                // The channel is the connection's last answer; it no longer counts as in flight.
                if (config.logRequests)
                    std::fprintf(stderr, "%s GET %s 200 held\n", printable(exchange.request().remote_addr).c_str(),
                                 printable(exchange.request().path).c_str());
                if (config.metered)
                    metrics::Registry::global().requestAnswered(exchange.request().route, kOk, Clock::now() - start);
                --inFlight;
                buffer.clear();
                buffer.shrink_to_fit();
                co_await holdChannel(stream, lowest, *channel, connection->waitingIdle, stopping);
                co_return;
            }
            if (buffer.size() > 0) {
                const auto data = buffer.data();
                buffer.consume(exchange.consume(static_cast<const char*>(data.data()), data.size()));
            }
            switch (exchange.next()) {
            case Exchange::Next::Read: {
                // Stopping: nothing new is answered, so a connection between
                // requests ends here, and so does a request whose body is still
                // arriving (it was never read, and may take as long as its sender likes).
                if (stopping.load() && (!handling || exchange.readingBody()))
                    co_return;
                const auto timeout = timeoutWhile(exchange.readingBody(), exchange.started() || buffer.size() > 0);
                if (waiting != timeout) {
                    lowest.expires_after(timeout);
                    waiting = timeout;
                }
                if (buffer.size() == 0 && buffer.capacity() > kIdleBufferCapacity)
                    buffer.shrink_to_fit();
                error_code ec;
                connection->waitingIdle = !handling;
                connection->waitingBody = handling && exchange.readingBody();
                const std::size_t n = co_await stream.async_read_some(buffer.prepare(kReadChunk),
                                                                      asio::redirect_error(asio::use_awaitable, ec));
                connection->waitingIdle = false;
                connection->waitingBody = false;
                if (ec) {
                    if (stopping.load() && (!handling || exchange.readingBody()))
                        co_return;
                    exchange.endOfInput();
                    break;
                }
                buffer.commit(n);
                break;
            }
            case Exchange::Next::Admit: {
                // Counted before the stop is looked at: stop() waits for every
                // request that saw no stop.
                counted.take();
                if (stopping.load())
                    co_return;
                start = Clock::now();
                handling = true;
                Request& request = exchange.request();
                if (behindProxy) {
                    findClient(request, address);
                    if (!slot.moveTo(request.remote_addr)) {
                        // The client is over its cap: this answer is the connection's last.
                        Admission busy;
                        busy.refusal.emplace();
                        sendError(*busy.refusal, kServiceUnavailable, defaultErrorMessage(kServiceUnavailable));
                        exchange.closeAfterAnswer();
                        exchange.admit(std::move(busy));
                        break;
                    }
                }
                // One turn on the workers for the common case: the decision, then
                // the body if it has already arrived, then the answer. The buffer is
                // not touched here meanwhile: this coroutine waits for the turn.
                co_await onWorkers([this, &exchange, &buffer, &channel] {
                    exchange.admit(admitSafely(exchange.request()));
                    if (exchange.readingBody() && buffer.size() > 0) {
                        const auto data = buffer.data();
                        buffer.consume(exchange.consume(static_cast<const char*>(data.data()), data.size()));
                    }
                    if (exchange.next() == Exchange::Next::Handle)
                        answerOrHold(exchange, handleSafely(exchange.request()), channel);
                    return true;
                });
                break;
            }
            case Exchange::Next::Handle: {
                Response response = co_await onWorkers([this, &exchange] { return handleSafely(exchange.request()); });
                answerOrHold(exchange, std::move(response), channel);
                break;
            }
            case Exchange::Next::Write: {
                if (stopping.load())
                    exchange.closeAfterAnswer();
                Exchange::Output out = exchange.takeOutput();
                lowest.expires_after(kWriteTimeout);
                waiting.reset();
                error_code ec;
                co_await asio::async_write(stream, asio::buffer(out.bytes),
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (!out.interim) {
                    const auto elapsed = handling ? Clock::now() - start : Clock::duration::zero();
                    // Client, method, route (or path without the query), status and
                    // time only: no bodies, cookies or keys.
                    if (config.logRequests && !out.quiet) {
                        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
                        const std::string path = config.logFullPaths || out.method.empty()
                                                     ? out.path
                                                     : metrics::Registry::global().routePath(out.route);
                        std::fprintf(stderr, "%s %s %s %d %lldms\n",
                                     printable(out.address.empty() ? address : out.address).c_str(),
                                     printable(out.method).c_str(), printable(path).c_str(), out.status, ms);
                    }
                    if (config.metered)
                        metrics::Registry::global().requestAnswered(out.route, out.status, elapsed);
                    if (handling) {
                        handling = false;
                        counted.release();
                    }
                }
                if (ec)
                    co_return;
                break;
            }
            case Exchange::Next::Close:
                co_await linger(lowest, stopping.load() ? kStopLingerTime : kLingerTime);
                co_return;
            }
        }
    }

    // A response that holds the connection is kept aside; the exchange answers nothing then.
    static void answerOrHold(Exchange& exchange, Response response, std::shared_ptr<Channel>& channel)
    {
        if (response.channel)
            channel = std::move(response.channel);
        else
            exchange.answer(std::move(response));
    }

    // Closes the sending side, then drops input until the peer closes, the time is up or
    // kLingerBytes is reached. It works on the TCP layer, so with TLS the dropped bytes are never
    // decrypted.
    static asio::awaitable<void> linger(beast::tcp_stream& lowest, Clock::duration limit)
    {
        auto& socket = lowest.socket();
        // A timeout on the stream closes the socket, and then there is nothing left to shut down.
        if (!socket.is_open())
            co_return;
        error_code ec;
        socket.shutdown(tcp::socket::shutdown_send, ec);
        // Set once before the loop, so the limit covers the whole wait and not each read.
        lowest.expires_after(limit);
        std::array<char, kReadChunk> dropped{};
        std::size_t total = 0;
        while (!ec && total < kLingerBytes)
            total +=
                co_await lowest.async_read_some(asio::buffer(dropped), asio::redirect_error(asio::use_awaitable, ec));
        lowest.close();
    }

    // slot lives in the coroutine's frame: the connection's place is held until it ends.
    asio::awaitable<void> servePlain(tcp::socket socket, std::string address, int port, std::unique_ptr<Slot> slot)
    {
        // Locals of a coroutine are destroyed before its parameters, so the socket is closed
        // before slot gives the connection's place back.
        beast::tcp_stream stream(std::move(socket));
        co_await converse(stream, address, port, *slot);
    }

    asio::awaitable<void> serveTls(tcp::socket socket, std::string address, int port, std::unique_ptr<Slot> slot)
    {
        beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
        // The handshake has its own deadline because the connection already holds a place; a peer
        // that connects and stays silent loses it when the time is up.
        beast::get_lowest_layer(stream).expires_after(kHeaderTimeout);
        error_code ec;
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return;
        co_await converse(stream, address, port, *slot);
    }

    // A connection over the caps: a short answer when it can be sent at once, then closed.
    void refuseBusy(tcp::socket& socket) const
    {
        // With TLS no handshake has taken place, so the peer could not read a plain answer. The
        // write is non-blocking and tried once because this runs inside the accept loop, where
        // waiting for one peer would delay all new connections.
        if (!tls) {
            error_code ec;
            socket.non_blocking(true, ec);
            socket.write_some(asio::buffer(busyAnswer), ec);
        }
        error_code ec;
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    void start(tcp::socket socket)
    {
        error_code ec;
        // Fails when the peer has already gone; returning then closes the socket through its
        // destructor, before any place was taken.
        const tcp::endpoint endpoint = socket.remote_endpoint(ec);
        if (ec)
            return;
        const std::string address = peerAddress(endpoint);
        // A proxy's connections count under the clients it names, request by request.
        auto slot = acquire(config.trustedProxies.trusts(address) ? std::string() : address);
        if (!slot)
            return refuseBusy(socket);
        socket.set_option(tcp::no_delay(true), ec);
        // Taken before the socket is moved away in the calls below. It is the connection's strand,
        // so the whole conversation runs there.
        const auto executor = socket.get_executor();
        if (tls)
            asio::co_spawn(executor, serveTls(std::move(socket), address, endpoint.port(), std::move(slot)),
                           asio::detached);
        else
            asio::co_spawn(executor, servePlain(std::move(socket), address, endpoint.port(), std::move(slot)),
                           asio::detached);
    }

    asio::awaitable<void> acceptLoop()
    {
        for (;;) {
            error_code ec;
            // Each connection gets its own strand: several threads run the loop, yet no two steps
            // of one connection run at the same time.
            tcp::socket socket = co_await acceptor.async_accept(asio::any_io_executor(asio::make_strand(io)),
                                                                asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::operation_aborted || !acceptor.is_open())
                co_return;
            if (ec) {
                // Out of descriptors or memory for a moment: let connections end, then go on.
                asio::steady_timer pause(io, kAcceptPause);
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                continue;
            }
            start(std::move(socket));
        }
    }

    // Ends every connection that waits between requests or for the rest of a
    // body; the others end after their answer.
    void closeIdleConnections()
    {
        const std::lock_guard lock(connectionsMutex);
        for (const auto& item : connections) {
            const Known& known = item.second;
            asio::post(known.executor, [weak = known.connection] {
                const auto connection = weak.lock();
                if (connection && (connection->waitingIdle || connection->waitingBody) && connection->lowest)
                    connection->lowest->cancel();
            });
        }
    }

    // Held by reference, so the handler must outlive the server.
    RequestHandler& handler;
    ServerConfig config;
    std::string busyAnswer;
    std::optional<asio::ssl::context> tls;
    // Stays true without TLS. The constructor only records a failure here, and bind reports it.
    bool tlsLoaded = true;
    // Admitted requests whose final answer has not been written yet; run() and waitUntilIdle()
    // poll it.
    std::atomic<int> inFlight{0};
    std::atomic<bool> stopping{false};
    // Guards perAddress and total, which change together.
    std::mutex mutex;
    std::unordered_map<std::string, std::size_t> perAddress;
    std::size_t total = 0;
    // Replaced in bind, before run starts the threads that read it.
    std::size_t maxConnections = kMaxConnections;
    std::mutex connectionsMutex;
    std::unordered_map<const Connection*, Known> connections;
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    // Guarded by stopMutex and never reset, so a stop() that comes before run() makes it return
    // soon after it starts.
    bool stopRequested = false;
    // Declared last: destroyed first, while the caps above still exist.
    asio::io_context io{static_cast<int>(config.ioThreads)};
    // Built from config, as io is, so config has to be declared before both.
    asio::thread_pool workers{config.workerThreads};
    tcp::acceptor acceptor{io};
};

HttpServer::HttpServer(RequestHandler& handler, ServerConfig config)
    : impl_(std::make_unique<Impl>(handler, std::move(config)))
{
    Response busy;
    sendError(busy, kServiceUnavailable, defaultErrorMessage(kServiceUnavailable));
    // Serialized once, because refuseBusy sends it without a coroutine or an exchange. The flag
    // adds "Connection: close".
    impl_->busyAnswer = serializeResponse(busy, true);
    if (!impl_->config.tlsCert.empty()) {
        auto& ctx = impl_->tls.emplace(asio::ssl::context::tls_server);
        ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                        | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
        // Idle connections give their TLS buffers back.
        SSL_CTX_set_mode(ctx.native_handle(), SSL_MODE_RELEASE_BUFFERS);
        error_code ec;
        ctx.use_certificate_chain_file(impl_->config.tlsCert, ec);
        if (!ec)
            ctx.use_private_key_file(impl_->config.tlsKey, asio::ssl::context::pem, ec);
        impl_->tlsLoaded = !ec;
    }
}

// Stopping the loop keeps coroutines from resuming, and the join waits for handlers that are still
// running, since they use the Impl about to be destroyed. run() must have returned by then, as its
// threads use it too.
HttpServer::~HttpServer()
{
    impl_->io.stop();
    impl_->workers.join();
}

// Returns the port that is really bound, which matters when the configured port is 0 and the
// system picks one. On -1 the reason is in error, which may be null.
int HttpServer::bind(std::string* error)
{
    if (!impl_->tlsLoaded) {
        if (error)
            *error = "cannot load the TLS certificate or key";
        return -1;
    }
    const std::size_t descriptors = raiseDescriptorLimit();
    impl_->maxConnections = impl_->config.maxConnections;
    // Some descriptors are kept back for uses other than connections. When the limit is unknown
    // (0) or not above that reserve, the configured maximum stands.
    if (descriptors > kReservedDescriptors)
        impl_->maxConnections = std::min(impl_->maxConnections, descriptors - kReservedDescriptors);
    error_code ec;
    tcp::resolver resolver(impl_->io);
    const auto endpoints =
        resolver.resolve(impl_->config.host, std::to_string(impl_->config.port), tcp::resolver::numeric_service, ec);
    if (ec || endpoints.empty()) {
        if (error)
            *error = "cannot resolve " + impl_->config.host;
        return -1;
    }
    auto& acceptor = impl_->acceptor;
    // Only the first resolved endpoint is used, so a host name with several addresses listens on
    // one of them.
    const tcp::endpoint endpoint = *endpoints.begin();
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(kListenBacklog, ec);
    if (ec) {
        acceptor.close(ec);
        if (error)
            *error = "cannot listen";
        return -1;
    }
    return acceptor.local_endpoint(ec).port();
}

bool HttpServer::run()
{
    Impl& impl = *impl_;
    if (!impl.acceptor.is_open())
        return false;
    // Spawned before the threads start, because io.run() returns at once when there is no work;
    // the pending accept then keeps it running.
    asio::co_spawn(impl.io, impl.acceptLoop(), asio::detached);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < impl.config.ioThreads; ++i)
        threads.emplace_back([&impl] { impl.io.run(); });
    {
        // The predicate is checked before waiting, so a stop() that came first is not missed.
        std::unique_lock lock(impl.stopMutex);
        impl.stopSignal.wait(lock, [&impl] { return impl.stopRequested; });
    }
    // Closing the acceptor makes the pending accept fail, and acceptLoop returns.
    asio::post(impl.io, [&impl] {
        error_code ec;
        impl.acceptor.close(ec);
    });
    impl.closeIdleConnections();
    // Requests being handled get their answers; the rest is dropped with the loop.
    while (impl.inFlight.load() > 0)
        std::this_thread::sleep_for(kIdlePoll);
    // Only after inFlight has reached zero: stopping earlier would leave coroutines suspended with
    // their answers unsent.
    impl.io.stop();
    for (std::thread& t : threads)
        t.join();
    impl.workers.join();
    return true;
}

void HttpServer::stop()
{
    // Set before run() is woken, so that every connection it then cancels already sees the stop.
    // The call returns without waiting for requests to finish.
    impl_->stopping.store(true);
    {
        const std::lock_guard lock(impl_->stopMutex);
        impl_->stopRequested = true;
    }
    impl_->stopSignal.notify_all();
}

// Polls every kIdlePoll, so it can overrun the limit by about one pause. With a limit of zero it
// looks once and returns the state at that moment.
bool HttpServer::waitUntilIdle(std::chrono::milliseconds limit) const
{
    const auto deadline = Clock::now() + limit;
    while (impl_->inFlight.load() > 0) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kIdlePoll);
    }
    return true;
}

// The value is final only after bind, which applies the configuration and the descriptor limit.
std::size_t HttpServer::connectionLimit() const { return impl_->maxConnections; }

} // namespace kestrune::service::http
