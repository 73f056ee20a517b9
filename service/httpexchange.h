#pragma once

#include "service/httpmessage.h"

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

// The HTTP/1.1 conversation on one connection, without any input or output of
// its own: the network layer hands it the bytes that arrived and writes what it
// answers. It keeps every limit on a request, answers each request exactly once
// and in order, and never reads the bytes of a refused body as a request.
namespace kestrune::service::http {

inline constexpr std::size_t kRequestLineLimit = 8 * 1024;
inline constexpr std::size_t kHeaderBytesLimit = 64 * 1024;
inline constexpr std::size_t kHeaderCountLimit = 100;
// A refused body up to this size is read and dropped so the connection stays
// usable and the peer sees the answer; a longer one closes the connection.
inline constexpr std::size_t kDiscardLimit = 8 * 1024 * 1024;

// What the router decides once a request's header is complete.
struct Admission
{
    // The answer when the request is refused before its body is read.
    std::optional<Response> refusal;
    // Bytes of body kept for the handler; a longer body is answered 413.
    std::size_t bodyLimit = 0;
    QString tooLargeMessage;
};

class Exchange
{
public:
    enum class Next {
        Read,   // more bytes are needed
        Admit,  // the header is complete: call admit() with the router's decision
        Handle, // the whole request is here: call answer() with the handler's response
        Write,  // takeOutput() and write it
        Close,  // close the connection
    };

    struct Output
    {
        std::string bytes;
        bool close = false;
        int status = 0;
        std::string method; // empty when the request could not be parsed
        std::string path;
        std::string address; // the client's, as the router saw it
        int route = 0;
        bool quiet = false;
        bool interim = false; // "100 Continue": the final answer follows
    };

    Exchange(std::string address, int port);

    // Parses from the start of data and returns how many bytes were used. Bytes
    // not used must be offered again, with whatever arrives after them.
    std::size_t consume(const char* data, std::size_t size);
    // The peer sent no more: a request cut short gets no answer.
    void endOfInput();

    Next next() const { return nextStep_; }
    // True once a byte of the next request has been seen (false while idle).
    bool started() const { return requestStarted_; }
    // True while the body of an admitted or refused request is being read.
    bool readingBody() const { return state_ == Phase::Body || state_ == Phase::Discard; }

    // At Admit and Handle: the request (at Admit without its body).
    Request& request() { return current_; }
    void admit(Admission admission);
    void answer(Response response);
    // At Write: the answer's bytes; afterwards next() is Read or Close.
    Output takeOutput();
    // The answer being prepared is the connection's last.
    void closeAfterAnswer() { closeAfter_ = true; }

private:
    enum class Phase { Header, Admit, Continue, Body, Discard, Handle, Write, Close };
    using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

    std::size_t consumeHeader(const char* data, std::size_t size);
    std::size_t consumeBody(const char* data, std::size_t size);
    void fail(int status, const QString& message); // answer, then close
    void refuse(Response response);                // answer after dropping the body
    void setPhase(Phase phase);
    void reset();

    std::string peerAddress_;
    int peerPort_ = 0;
    Phase state_ = Phase::Header;
    Next nextStep_ = Next::Read;
    bool requestStarted_ = false;
    std::optional<Parser> parser_;
    Request current_;
    Response answerToSend_;
    bool closeAfter_ = false;
    bool expectContinue_ = false; // the peer waits for "100 Continue" before its body
    std::size_t bodyLimit_ = 0;
    QString tooLargeMessage_;
    std::size_t discarded_ = 0;
    // Incremental scan of the header bytes offered so far.
    std::size_t scanned_ = 0;
    std::size_t lineStart_ = 0;
    std::size_t lines_ = 0;
    std::size_t requestLineEnd_ = 0;
};

} // namespace kestrune::service::http
