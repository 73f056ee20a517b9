#include "service/httpexchange.h"

#include "service/httpsupport.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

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
constexpr int kNotImplemented = 501;

std::string_view trimmedView(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The codings of every Transfer-Encoding field in order, without parameters.
std::vector<std::string_view> transferCodings(const bhttp::request_header<>& header)
{
    std::vector<std::string_view> codings;
    for (const auto& field : header) {
        if (field.name() != bhttp::field::transfer_encoding)
            continue;
        std::string_view rest(field.value().data(), field.value().size());
        for (;;) {
            const auto comma = rest.find(',');
            std::string_view coding = rest.substr(0, comma);
            coding = trimmedView(coding.substr(0, coding.find(';')));
            codings.push_back(coding);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return codings;
}

} // namespace

Exchange::Exchange(std::string address, int port) : peerAddress_(std::move(address)), peerPort_(port) { reset(); }

void Exchange::reset()
{
    parser_.reset();
    current_ = Request();
    // Restored from the connection's own peer, since the router can change remote_addr through
    // request().
    current_.remote_addr = peerAddress_;
    current_.remote_port = peerPort_;
    answerToSend_ = Response();
    closeAfter_ = false;
    expectContinue_ = false;
    bodyLimit_ = 0;
    tooLargeMessage_.clear();
    discarded_ = 0;
    scanned_ = 0;
    lineStart_ = 0;
    lines_ = 0;
    requestLineEnd_ = 0;
    requestStarted_ = false;
    setPhase(Phase::Header);
}

// The only place that sets state_ and nextStep_, so the two cannot drift apart. Continue and Write
// look the same to the caller: both mean takeOutput.
void Exchange::setPhase(Phase phase)
{
    state_ = phase;
    switch (phase) {
    case Phase::Header:
    case Phase::Body:
    case Phase::Discard:
        nextStep_ = Next::Read;
        break;
    case Phase::Admit:
        nextStep_ = Next::Admit;
        break;
    case Phase::Handle:
        nextStep_ = Next::Handle;
        break;
    case Phase::Continue:
    case Phase::Write:
        nextStep_ = Next::Write;
        break;
    case Phase::Close:
        nextStep_ = Next::Close;
        break;
    }
}

std::size_t Exchange::consume(const char* data, std::size_t size)
{
    std::size_t used = 0;
    while (used < size) {
        std::size_t n = 0;
        // Parsing stops as soon as a phase needs the caller, so bytes of a following request stay
        // unused until this one has been answered.
        if (state_ == Phase::Header)
            n = consumeHeader(data + used, size - used);
        else if (readingBody())
            n = consumeBody(data + used, size - used);
        else
            break;
        used += n;
        if (n == 0 && (state_ == Phase::Header || readingBody()))
            break; // needs more bytes
    }
    return used;
}

void Exchange::endOfInput()
{
    // In the other phases the request is already complete or refused, so its answer can still go
    // out.
    if (state_ == Phase::Header || readingBody())
        setPhase(Phase::Close);
}

void Exchange::fail(int status, const QString& message)
{
    answerToSend_ = Response();
    sendError(answerToSend_, status, message);
    // After a failure there is no telling where the next request would begin, so the connection
    // ends with this answer.
    closeAfter_ = true;
    setPhase(Phase::Write);
}

std::size_t Exchange::consumeHeader(const char* data, std::size_t size)
{
    if (size > 0)
        requestStarted_ = true;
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
    // A body is framed by chunked as the last coding or not at all: anything
    // else leaves where it ends to guesswork, which two parsers may not share.
    if (const auto codings = transferCodings(header); !codings.empty()) {
        if (!equalsIgnoringCase(codings.back(), "chunked")) {
            fail(kBadRequest, QStringLiteral("A Transfer-Encoding must end with chunked."));
            return 0;
        }
        if (std::any_of(codings.begin(), codings.end() - 1,
                        [](std::string_view coding) { return equalsIgnoringCase(coding, "chunked"); })) {
            fail(kBadRequest, QStringLiteral("chunked may be applied once only."));
            return 0;
        }
        if (codings.size() > 1) {
            fail(kNotImplemented, QStringLiteral("No Transfer-Encoding but chunked alone is understood."));
            return 0;
        }
    }
    current_.method = std::string(header.method_string());
    current_.target = std::string(header.target());
    for (const auto& field : header)
        current_.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    if (!parseTarget(current_.target, &current_.path, &current_.params)) {
        fail(kBadRequest, defaultErrorMessage(kBadRequest));
        return 0;
    }
    closeAfter_ = !parser_->keep_alive();
    // HTTP/1.0 peers never wait for an interim answer.
    expectContinue_ =
        header.version() == kHttp11 && equalsIgnoringCase(header[boost::beast::http::field::expect], "100-continue");
    parser_->eager(true);
    setPhase(Phase::Admit);
    return end;
}

void Exchange::refuse(Response response)
{
    answerToSend_ = std::move(response);
    current_.body.clear();
    if (parser_->is_done()) {
        setPhase(Phase::Write);
        return;
    }
    if (expectContinue_) {
        // The peer has not sent the body and may never: answer without
        // reading it, and close, since what follows cannot be told apart.
        closeAfter_ = true;
        setPhase(Phase::Write);
        return;
    }
    // A chunked body has no length to judge in advance; it goes to Discard, where consumeBody
    // counts the bytes.
    const auto length = parser_->content_length_remaining();
    if (length && *length > kDiscardLimit) {
        // Too much to read for nothing: answer and close instead.
        closeAfter_ = true;
        setPhase(Phase::Write);
        return;
    }
    setPhase(Phase::Discard);
}

void Exchange::admit(Admission admission)
{
    if (state_ != Phase::Admit)
        return;
    if (admission.refusal)
        return refuse(std::move(*admission.refusal));
    bodyLimit_ = admission.bodyLimit;
    tooLargeMessage_ = admission.tooLargeMessage;
    const auto length = parser_->content_length();
    // Refuses on the announced length before any body is read. This must precede the reserve
    // below, which would otherwise take its size from the peer unchecked.
    if (length && *length > bodyLimit_) {
        Response tooLarge;
        sendError(tooLarge, kPayloadTooLarge,
                  tooLargeMessage_.isEmpty() ? defaultErrorMessage(kPayloadTooLarge) : tooLargeMessage_);
        return refuse(std::move(tooLarge));
    }
    if (length)
        current_.body.reserve(static_cast<std::size_t>(*length));
    // A request without a body is already done here and goes straight to the handler, without an
    // interim answer.
    if (parser_->is_done())
        setPhase(Phase::Handle);
    else
        setPhase(expectContinue_ ? Phase::Continue : Phase::Body);
}

// Used for kept and dropped bodies alike. The parser writes decoded bytes to scratch and lowers
// body.size by as much, so the difference is what this round brought. A chunked body is therefore
// limited by its content, not by its framing.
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
        // scratch is gone once this method returns, so the parser must not keep a pointer to it.
        body.data = nullptr;
        if (state_ == Phase::Body) {
            if (current_.body.size() + got > bodyLimit_) {
                Response tooLarge;
                sendError(tooLarge, kPayloadTooLarge,
                          tooLargeMessage_.isEmpty() ? defaultErrorMessage(kPayloadTooLarge) : tooLargeMessage_);
                // Counted before refuse, which clears the body. What was already read thus counts
                // towards the discard limit.
                discarded_ = current_.body.size() + got;
                refuse(std::move(tooLarge));
                current_.body.shrink_to_fit();
                if (state_ != Phase::Discard)
                    return used;
            } else {
                current_.body.append(scratch.data(), got);
            }
        } else {
            discarded_ += got;
            if (discarded_ > kDiscardLimit) {
                closeAfter_ = true;
                setPhase(Phase::Write);
                return used;
            }
        }
        // Scratch is full but input remains: go round again with it empty. need_more, in contrast,
        // means the input has run out.
        if (ec == bhttp::error::need_buffer)
            continue;
        if (ec == bhttp::error::need_more)
            break;
        if (ec) {
            // A broken body: the connection cannot be trusted to be in step.
            if (state_ == Phase::Discard) {
                // The refusal is already prepared and stays the answer; calling fail here would
                // replace it with a 400.
                closeAfter_ = true;
                setPhase(Phase::Write);
            } else {
                fail(kBadRequest, QStringLiteral("The request body could not be read."));
            }
            return used;
        }
        if (n == 0)
            break;
    }
    // The loop ends with the body's last byte, leaving what follows for the next request.
    if (parser_->is_done())
        setPhase(state_ == Phase::Body ? Phase::Handle : Phase::Write);
    return used;
}

void Exchange::answer(Response response)
{
    if (state_ != Phase::Handle)
        return;
    answerToSend_ = std::move(response);
    setPhase(Phase::Write);
}

Exchange::Output Exchange::takeOutput()
{
    Output out;
    // The interim answer leaves the request untouched and only moves on to its body; the final
    // answer comes from a later call.
    if (state_ == Phase::Continue) {
        out.bytes = kContinueAnswer;
        out.status = kContinueStatus;
        out.interim = true;
        setPhase(Phase::Body);
        return out;
    }
    if (state_ != Phase::Write)
        return out;
    // The log details are copied out before reset below, which empties both the request and the
    // answer.
    finishResponse(answerToSend_);
    out.close = closeAfter_;
    out.status = answerToSend_.status;
    out.method = current_.method;
    out.path = current_.path;
    out.address = current_.remote_addr;
    out.route = current_.route;
    out.quiet = current_.quiet;
    out.bytes = serializeResponse(answerToSend_, closeAfter_);
    // A HEAD is answered with the header a GET would get, Content-Length too.
    if (current_.method == "HEAD")
        out.bytes.resize(out.bytes.size() - answerToSend_.body.size());
    if (closeAfter_)
        setPhase(Phase::Close);
    else
        reset();
    return out;
}

} // namespace kestrune::service::http
