/*
 * Turns a request target into a decoded path and query parameters, and a Response into the bytes
 * of its answer. Headers and parameters live in multimaps, so a name may occur several times, and
 * lookups of a missing name give an empty string rather than an error. parseTarget cuts the raw
 * text at its separators first and decodes the pieces afterwards. serializeResponse writes the
 * stored headers as they are, except for those that frame the message, which it derives from the
 * body size and the close flag.
 */
#include "service/httpmessage.h"

#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <cctype>

namespace kestrune::service::http {

namespace {

// "Not Modified" carries no body.
constexpr int kNotModifiedStatus = 304;
constexpr int kNoContentStatus = 204;

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The -1 for a character that is no hex digit lets decode tell a broken escape from the digit 0.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding; "+" is a space only in query parts. A "%" without two hex
// digits stays as it is.
std::string decode(const std::string& text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: "%41" has size 3, so at i = 0 the test is 2 < 3
        // and 4 * 16 + 1 = 65 gives "A", while "%4" fails it and is copied unchanged.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

// Names that differ only in case are equivalent under this order, so find, count and equal_range
// on Headers treat them as one key. It has to stay a strict ordering, or the multimap breaks.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

bool Request::has_header(const std::string& name) const { return headers.find(name) != headers.end(); }

std::string Request::get_header_value(const std::string& name, std::size_t index) const
{
    // Equal keys keep their insertion order, so index 0 is the value added first. With two values,
    // index 1 returns the second and index 2 runs off the range and gives an empty string.
    auto [it, end] = headers.equal_range(name);
    for (; it != end; ++it, --index)
        if (index == 0)
            return it->second;
    return {};
}

std::size_t Request::get_header_value_count(const std::string& name) const { return headers.count(name); }

std::string Request::get_param_value(const std::string& name) const
{
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

void Response::set_header(const std::string& name, const std::string& value)
{
    // Header values never carry line breaks into the answer.
    if (value.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n:") != std::string::npos)
        return;
    // This adds an entry beside one of the same name instead of replacing it, so two calls with
    // one name produce two header lines.
    headers.emplace(name, value);
}

std::string Response::get_header_value(const std::string& name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

void Response::set_content(const char* data, std::size_t size, const std::string& contentType)
{
    body.assign(data, size);
    // The old type must go first because set_header only adds. If contentType holds a line break,
    // set_header drops it and no Content-Type is left.
    headers.erase("Content-Type");
    set_header("Content-Type", contentType);
}

bool parseTarget(const std::string& target, std::string* path, std::multimap<std::string, std::string>* params)
{
    // On this failure neither output has been touched; after it, params is emptied before it is
    // filled.
    if (target.empty() || target.front() != '/')
        return false;
    // The split comes before decoding, so an escaped question mark belongs to the path:
    // "/a%3Fb?x=1" gives the path "/a?b" and the parameter x = "1".
    const std::size_t question = target.find('?');
    *path = decode(target.substr(0, question), false);
    params->clear();
    if (question == std::string::npos)
        return true;
    const std::string query = target.substr(question + 1);
    std::size_t pos = 0;
    // Each step moves pos past the next "&", and the last one sets it to size + 1, which ends the
    // loop. For "a=1&b" (size 5) pos goes 0, 4, 6. An empty piece, as in "a&&b" or after a final
    // "&", adds nothing.
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(pos, end - pos);
        if (!pair.empty()) {
            // Only the first "=" separates, so "k=a=b" gives k the value "a=b". A piece without
            // one becomes a name with an empty value.
            const std::size_t eq = pair.find('=');
            params->emplace(decode(pair.substr(0, eq), true),
                            eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1), true));
        }
        pos = end + 1;
    }
    return true;
}

std::string serializeResponse(const Response& response, bool close)
{
    const int status = response.status;
    const auto reason =
        boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(static_cast<unsigned>(status)));
    std::string out;
    // A starting size that spares regrowth; longer headers still fit because the string grows.
    out.reserve(128 + response.body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out.append(reason.data(), reason.size());
    out += "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (sameName(name, "Content-Length") || sameName(name, "Connection"))
            continue; // both written below
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // A 304 has no body, and a length would claim the size of the one it
    // stands for; a 204 has none and may not carry the header either.
    if (status != kNotModifiedStatus && status != kNoContentStatus) {
        out += "Content-Length: ";
        out += std::to_string(response.body.size());
        out += "\r\n";
    }
    if (close)
        out += "Connection: close\r\n";
    // Names the service, so that a client can say what it talks to.
    out += "Server: kestrune-service/" KESTRUNE_VERSION "\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

} // namespace kestrune::service::http
