#pragma once

#include "service/httpchannel.h"

#include <any>
#include <cstddef>
#include <map>
#include <memory>
#include <regex>
#include <string>

// One HTTP request and its answer as the route handlers see them, independent
// of the network layer that reads and writes them.
namespace kestrune::service::http {

// Header names compare without regard to case.
struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

struct Request
{
    std::string method;
    std::string target; // as sent: path and query
    std::string path;   // decoded, without the query
    Headers headers;
    std::multimap<std::string, std::string> params; // decoded query parameters
    std::string body;
    std::string remote_addr; // the peer's address, e.g. "127.0.0.1"
    int remote_port = 0;
    // The route pattern's groups over path; set by the router.
    std::smatch matches;
    // What the router learned while admitting the request (such as its session).
    std::any state;
    // Set by the router: the route's index among the figures, and whether the
    // request is left out of the log (health probes).
    int route = 0;
    bool quiet = false;

    bool has_header(const std::string& name) const;
    std::string get_header_value(const std::string& name, std::size_t index = 0) const;
    std::size_t get_header_value_count(const std::string& name) const;
    std::string get_param_value(const std::string& name) const;
};

struct Response
{
    static constexpr int kUnset = -1;
    int status = kUnset;
    Headers headers;
    std::string body;
    // Set instead of an answer: the connection holds this channel until it ends.
    std::shared_ptr<Channel> channel;

    void set_header(const std::string& name, const std::string& value);
    std::string get_header_value(const std::string& name) const;
    void set_content(const char* data, std::size_t size, const std::string& contentType);
};

// Splits a request target into its decoded path and query parameters; false
// when it is not an origin-form target ("/...").
bool parseTarget(const std::string& target, std::string* path, std::multimap<std::string, std::string>* params);

// The status line, headers, Content-Length and body; "Connection: close" when close.
std::string serializeResponse(const Response& response, bool close);

} // namespace kestrune::service::http
