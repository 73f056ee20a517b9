#include "service/httpexchange.h"

#include "service/httpsupport.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrune::service::http {

namespace {
namespace bhttp = boost::beast::http;

constexpr std::size_t kScratchSize = 16 * 1024;
// Beast's own bound on the header, above ours so that ours answers first.
constexpr std::size_t kParserHeaderLimit = kRequestLineLimit + kHeaderBytesLimit + 1024;
constexpr unsigned kHttp11 = 11;
constexpr int kContinueStatus = 100;
const std::string kContinueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

Exchange::Exchange(std::string address, int port) : peerAddress(std::move(address)), peerPort(port) { reset(); }

void Exchange::reset()
{
    parser.reset();
    current = Request();
    current.remote_addr = peerAddress;
    current.remote_port = peerPort;
    answerToSend = Response();
    closeAfter = false;
    expectContinue = false;
    bodyLimit = 0;
    tooLargeMessage.clear();
    discarded = 0;
    scanned = 0;
    lineStart = 0;
    lines = 0;
    requestLineEnd = 0;
    requestStarted = false;
    setPhase(Phase::Header);
}

void Exchange::setPhase(Phase phase)
{
    state = phase;
    switch (phase) {
    case Phase::Header:
    case Phase::Body:
    case Phase::Discard:
        nextStep = Next::Read;
        break;
    case Phase::Admit:
        nextStep = Next::Admit;
        break;
    case Phase::Handle:
        nextStep = Next::Handle;
        break;
    case Phase::Continue:
    case Phase::Write:
        nextStep = Next::Write;
        break;
    case Phase::Close:
        nextStep = Next::Close;
        break;
    }
}

std::size_t Exchange::consume(const char* data, std::size_t size)
{
    std::size_t used = 0;
    while (used < size) {
        std::size_t n = 0;
        if (state == Phase::Header)
            n = consumeHeader(data + used, size - used);
        else if (readingBody())
            n = consumeBody(data + used, size - used);
        else
            break;
        used += n;
        if (n == 0 && (state == Phase::Header || readingBody()))
            break; // needs more bytes
    }
    return used;
}

void Exchange::endOfInput()
{
    if (state == Phase::Header || readingBody())
        setPhase(Phase::Close);
}

void Exchange::fail(int status, const QString& message)
{
    answerToSend = Response();
    sendError(answerToSend, status, message);
    closeAfter = true;
    setPhase(Phase::Write);
}

std::size_t Exchange::consumeHeader(const char* data, std::size_t size)
{
    if (size > 0)
        requestStarted = true;
    // Find the end of the header line by line, keeping the limits before any
    // of it is stored: a line, a count and a total size.
    std::size_t end = 0;
    for (std::size_t i = scanned; i < size && end == 0; ++i) {
        if (data[i] != '\n')
            continue;
        const std::size_t length = i - lineStart; // with its '\r'
        if (lines == 0) {
            if (length > kRequestLineLimit + 1) {
                fail(kUriTooLong, defaultErrorMessage(kUriTooLong));
                return 0;
            }
            requestLineEnd = i + 1;
        } else if (length == 0 || (length == 1 && data[i - 1] == '\r')) {
            end = i + 1;
        }
        ++lines;
        lineStart = i + 1;
        if (end == 0 && lines > kHeaderCountLimit + 1) {
            fail(kHeaderFieldsTooLarge, QStringLiteral("The request has more than 100 header fields."));
            return 0;
        }
    }
    const std::size_t scannedTo = end != 0 ? end : size;
    scanned = scannedTo;
    if (lines == 0) {
        if (size > kRequestLineLimit + 1)
            fail(kUriTooLong, defaultErrorMessage(kUriTooLong));
        return 0;
    }
    if (scannedTo - requestLineEnd > kHeaderBytesLimit + 2) {
        fail(kHeaderFieldsTooLarge, QStringLiteral("The request header is larger than 64 KiB."));
        return 0;
    }
    if (end == 0)
        return 0;

    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(kParserHeaderLimit));
    parser->body_limit(boost::none); // the body's limit is kept below, route by route
    boost::beast::error_code ec;
    const std::size_t used = parser->put(boost::asio::const_buffer(data, end), ec);
    if (ec || used != end || !parser->is_header_done()) {
        fail(kBadRequest, defaultErrorMessage(kBadRequest));
        return 0;
    }
    const auto& header = parser->get();
    if (header.version() != 11 && header.version() != 10) {
        fail(kBadRequest, defaultErrorMessage(kBadRequest));
        return 0;
    }
    current.method = std::string(header.method_string());
    current.target = std::string(header.target());
    for (const auto& field : header)
        current.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    if (!parseTarget(current.target, &current.path, &current.params)) {
        fail(kBadRequest, defaultErrorMessage(kBadRequest));
        return 0;
    }
    closeAfter = !parser->keep_alive();
    // HTTP/1.0 peers never wait for an interim answer.
    expectContinue =
        header.version() == kHttp11 && equalsIgnoringCase(header[boost::beast::http::field::expect], "100-continue");
    parser->eager(true);
    setPhase(Phase::Admit);
    return end;
}

void Exchange::refuse(Response response)
{
    answerToSend = std::move(response);
    current.body.clear();
    if (parser->is_done()) {
        setPhase(Phase::Write);
        return;
    }
    if (expectContinue) {
        // The peer has not sent the body and may never: answer without
        // reading it, and close, since what follows cannot be told apart.
        closeAfter = true;
        setPhase(Phase::Write);
        return;
    }
    const auto length = parser->content_length_remaining();
    if (length && *length > kDiscardLimit) {
        // Too much to read for nothing: answer and close instead.
        closeAfter = true;
        setPhase(Phase::Write);
        return;
    }
    setPhase(Phase::Discard);
}

void Exchange::admit(Admission admission)
{
    if (state != Phase::Admit)
        return;
    if (admission.refusal)
        return refuse(std::move(*admission.refusal));
    bodyLimit = admission.bodyLimit;
    tooLargeMessage = admission.tooLargeMessage;
    const auto length = parser->content_length();
    if (length && *length > bodyLimit) {
        Response tooLarge;
        sendError(tooLarge, kPayloadTooLarge,
                  tooLargeMessage.isEmpty() ? defaultErrorMessage(kPayloadTooLarge) : tooLargeMessage);
        return refuse(std::move(tooLarge));
    }
    if (length)
        current.body.reserve(static_cast<std::size_t>(*length));
    if (parser->is_done())
        setPhase(Phase::Handle);
    else
        setPhase(expectContinue ? Phase::Continue : Phase::Body);
}

std::size_t Exchange::consumeBody(const char* data, std::size_t size)
{
    std::array<char, kScratchSize> scratch{};
    std::size_t used = 0;
    while (used < size && !parser->is_done()) {
        auto& body = parser->get().body();
        body.data = scratch.data();
        body.size = scratch.size();
        boost::beast::error_code ec;
        const std::size_t n = parser->put(boost::asio::const_buffer(data + used, size - used), ec);
        used += n;
        const std::size_t got = scratch.size() - body.size;
        body.data = nullptr;
        if (state == Phase::Body) {
            if (current.body.size() + got > bodyLimit) {
                Response tooLarge;
                sendError(tooLarge, kPayloadTooLarge,
                          tooLargeMessage.isEmpty() ? defaultErrorMessage(kPayloadTooLarge) : tooLargeMessage);
                discarded = current.body.size() + got;
                refuse(std::move(tooLarge));
                current.body.shrink_to_fit();
                if (state != Phase::Discard)
                    return used;
            } else {
                current.body.append(scratch.data(), got);
            }
        } else {
            discarded += got;
            if (discarded > kDiscardLimit) {
                closeAfter = true;
                setPhase(Phase::Write);
                return used;
            }
        }
        if (ec == bhttp::error::need_buffer)
            continue;
        if (ec == bhttp::error::need_more)
            break;
        if (ec) {
            // A broken body: the connection cannot be trusted to be in step.
            if (state == Phase::Discard) {
                closeAfter = true;
                setPhase(Phase::Write);
            } else {
                fail(kBadRequest, QStringLiteral("The request body could not be read."));
            }
            return used;
        }
        if (n == 0)
            break;
    }
    if (parser->is_done())
        setPhase(state == Phase::Body ? Phase::Handle : Phase::Write);
    return used;
}

void Exchange::answer(Response response)
{
    if (state != Phase::Handle)
        return;
    answerToSend = std::move(response);
    setPhase(Phase::Write);
}

Exchange::Output Exchange::takeOutput()
{
    Output out;
    if (state == Phase::Continue) {
        out.bytes = kContinueAnswer;
        out.status = kContinueStatus;
        out.interim = true;
        setPhase(Phase::Body);
        return out;
    }
    if (state != Phase::Write)
        return out;
    finishResponse(answerToSend);
    out.close = closeAfter;
    out.status = answerToSend.status;
    out.method = current.method;
    out.path = current.path;
    out.address = current.remote_addr;
    out.route = current.route;
    out.quiet = current.quiet;
    out.bytes = serializeResponse(answerToSend, closeAfter);
    // A HEAD is answered with the header a GET would get, Content-Length too.
    if (current.method == "HEAD")
        out.bytes.resize(out.bytes.size() - answerToSend.body.size());
    if (closeAfter)
        setPhase(Phase::Close);
    else
        reset();
    return out;
}

} // namespace kestrune::service::http
