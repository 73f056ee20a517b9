#include "httpexchange.h"

#include "httpsupport.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <array>

namespace kestrune::service::http {

namespace {
namespace bhttp = boost::beast::http;

constexpr std::size_t kScratchSize = 16 * 1024;
// Beast's own bound on the header, above ours so that ours answers first.
constexpr std::size_t kParserHeaderLimit = kRequestLineLimit + kHeaderBytesLimit + 1024;
} // namespace

Exchange::Exchange(std::string peerAddress, int peerPort) : peerAddress_(std::move(peerAddress)), peerPort_(peerPort)
{
    reset();
}

void Exchange::reset()
{
    parser_.reset();
    request_ = Request();
    request_.remote_addr = peerAddress_;
    request_.remote_port = peerPort_;
    pending_ = Response();
    close_ = false;
    bodyLimit_ = 0;
    tooLargeMessage_.clear();
    discarded_ = 0;
    scanned_ = 0;
    lineStart_ = 0;
    lines_ = 0;
    requestLineEnd_ = 0;
    started_ = false;
    setPhase(Phase::Header);
}

void Exchange::setPhase(Phase phase)
{
    phase_ = phase;
    switch (phase) {
    case Phase::Header:
    case Phase::Body:
    case Phase::Discard:
        next_ = Next::Read;
        break;
    case Phase::Admit:
        next_ = Next::Admit;
        break;
    case Phase::Handle:
        next_ = Next::Handle;
        break;
    case Phase::Write:
        next_ = Next::Write;
        break;
    case Phase::Close:
        next_ = Next::Close;
        break;
    }
}

std::size_t Exchange::consume(const char* data, std::size_t size)
{
    std::size_t used = 0;
    while (used < size) {
        std::size_t n = 0;
        if (phase_ == Phase::Header)
            n = consumeHeader(data + used, size - used);
        else if (readingBody())
            n = consumeBody(data + used, size - used);
        else
            break;
        used += n;
        if (n == 0 && (phase_ == Phase::Header || readingBody()))
            break; // needs more bytes
    }
    return used;
}

void Exchange::endOfInput()
{
    if (phase_ == Phase::Header || readingBody())
        setPhase(Phase::Close);
}

void Exchange::fail(int status, const QString& message)
{
    pending_ = Response();
    sendError(pending_, status, message);
    close_ = true;
    setPhase(Phase::Write);
}

std::size_t Exchange::consumeHeader(const char* data, std::size_t size)
{
    if (size > 0)
        started_ = true;
    // Find the end of the header line by line, keeping the limits before any
    // of it is stored: a line, a count and a total size.
    std::size_t end = 0;
    for (std::size_t i = scanned_; i < size && end == 0; ++i) {
        if (data[i] != '\n')
            continue;
        const std::size_t length = i - lineStart_; // with its '\r'
        if (lines_ == 0) {
            if (length > kRequestLineLimit + 1) {
                fail(kUriTooLong, defaultErrorMessage(kUriTooLong));
                return 0;
            }
            requestLineEnd_ = i + 1;
        } else if (length == 0 || (length == 1 && data[i - 1] == '\r')) {
            end = i + 1;
        }
        ++lines_;
        lineStart_ = i + 1;
        if (end == 0 && lines_ > kHeaderCountLimit + 1) {
            fail(kHeaderFieldsTooLarge, QStringLiteral("The request has more than 100 header fields."));
            return 0;
        }
    }
    const std::size_t scannedTo = end != 0 ? end : size;
    scanned_ = scannedTo;
    if (lines_ == 0) {
        if (size > kRequestLineLimit + 1)
            fail(kUriTooLong, defaultErrorMessage(kUriTooLong));
        return 0;
    }
    if (scannedTo - requestLineEnd_ > kHeaderBytesLimit + 2) {
        fail(kHeaderFieldsTooLarge, QStringLiteral("The request header is larger than 64 KiB."));
        return 0;
    }
    if (end == 0)
        return 0;

    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kParserHeaderLimit));
    parser_->body_limit(boost::none); // the body's limit is kept below, route by route
    boost::beast::error_code ec;
    const std::size_t used = parser_->put(boost::asio::const_buffer(data, end), ec);
    if (ec || used != end || !parser_->is_header_done()) {
        fail(kBadRequest, defaultErrorMessage(kBadRequest));
        return 0;
    }
    const auto& header = parser_->get();
    if (header.version() != 11 && header.version() != 10) {
        fail(kBadRequest, defaultErrorMessage(kBadRequest));
        return 0;
    }
    request_.method = std::string(header.method_string());
    request_.target = std::string(header.target());
    for (const auto& field : header)
        request_.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    if (!parseTarget(request_.target, &request_.path, &request_.params)) {
        fail(kBadRequest, defaultErrorMessage(kBadRequest));
        return 0;
    }
    close_ = !parser_->keep_alive();
    parser_->eager(true);
    setPhase(Phase::Admit);
    return end;
}

void Exchange::refuse(Response response)
{
    pending_ = std::move(response);
    request_.body.clear();
    if (parser_->is_done()) {
        setPhase(Phase::Write);
        return;
    }
    const auto length = parser_->content_length_remaining();
    if (length && *length > kDiscardLimit) {
        // Too much to read for nothing: answer and close instead.
        close_ = true;
        setPhase(Phase::Write);
        return;
    }
    setPhase(Phase::Discard);
}

void Exchange::admit(Admission admission)
{
    if (phase_ != Phase::Admit)
        return;
    if (admission.refusal)
        return refuse(std::move(*admission.refusal));
    bodyLimit_ = admission.bodyLimit;
    tooLargeMessage_ = admission.tooLargeMessage;
    const auto length = parser_->content_length();
    if (length && *length > bodyLimit_) {
        Response tooLarge;
        sendError(tooLarge, kPayloadTooLarge,
                  tooLargeMessage_.isEmpty() ? defaultErrorMessage(kPayloadTooLarge) : tooLargeMessage_);
        return refuse(std::move(tooLarge));
    }
    if (length)
        request_.body.reserve(static_cast<std::size_t>(*length));
    setPhase(parser_->is_done() ? Phase::Handle : Phase::Body);
}

std::size_t Exchange::consumeBody(const char* data, std::size_t size)
{
    std::array<char, kScratchSize> scratch{};
    std::size_t used = 0;
    while (used < size && !parser_->is_done()) {
        auto& body = parser_->get().body();
        body.data = scratch.data();
        body.size = scratch.size();
        boost::beast::error_code ec;
        const std::size_t n = parser_->put(boost::asio::const_buffer(data + used, size - used), ec);
        used += n;
        const std::size_t got = scratch.size() - body.size;
        body.data = nullptr;
        if (phase_ == Phase::Body) {
            if (request_.body.size() + got > bodyLimit_) {
                Response tooLarge;
                sendError(tooLarge, kPayloadTooLarge,
                          tooLargeMessage_.isEmpty() ? defaultErrorMessage(kPayloadTooLarge) : tooLargeMessage_);
                discarded_ = request_.body.size() + got;
                refuse(std::move(tooLarge));
                request_.body.shrink_to_fit();
                if (phase_ != Phase::Discard)
                    return used;
            } else {
                request_.body.append(scratch.data(), got);
            }
        } else {
            discarded_ += got;
            if (discarded_ > kDiscardLimit) {
                close_ = true;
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
            if (phase_ == Phase::Discard) {
                close_ = true;
                setPhase(Phase::Write);
            } else {
                fail(kBadRequest, QStringLiteral("The request body could not be read."));
            }
            return used;
        }
        if (n == 0)
            break;
    }
    if (parser_->is_done())
        setPhase(phase_ == Phase::Body ? Phase::Handle : Phase::Write);
    return used;
}

void Exchange::answer(Response response)
{
    if (phase_ != Phase::Handle)
        return;
    pending_ = std::move(response);
    setPhase(Phase::Write);
}

Exchange::Output Exchange::takeOutput()
{
    Output out;
    if (phase_ != Phase::Write)
        return out;
    finishResponse(pending_);
    out.close = close_;
    out.status = pending_.status;
    out.method = request_.method;
    out.path = request_.path;
    out.bytes = serializeResponse(pending_, close_);
    if (close_)
        setPhase(Phase::Close);
    else
        reset();
    return out;
}

} // namespace kestrune::service::http
