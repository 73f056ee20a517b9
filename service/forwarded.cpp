/*
 * Works out which address a request came from when it passed through reverse proxies. Addresses
 * are parsed into one 16-byte form, which the range test compares bit by bit and which is turned
 * back into text for the answer. clientAddress() first tests the peer against the configured
 * networks, then flattens the chosen header into a chain of hops, and rightMostUntrusted() walks
 * that chain from its end. Nothing here changes a TrustedProxies object after its construction.
 */
#include "service/forwarded.h"

#include <cctype>

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kestrune::service {

namespace {

constexpr int kV4Bits = 32;
constexpr int kV6Bits = 128;
constexpr int kBitsPerByte = 8;
constexpr std::size_t kMappedPrefixBytes = 12; // ::ffff: before an IPv4 address
constexpr std::size_t kMaxChain = 64;          // addresses of a forwarding header looked at

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::array<std::uint8_t, 16>> parseBytes(const std::string& text, bool* v4)
{
    std::array<std::uint8_t, 16> bytes{};
    in_addr a4{};
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        bytes[10] = 0xff;
        bytes[11] = 0xff;
        std::memcpy(bytes.data() + kMappedPrefixBytes, &a4, sizeof a4);
        *v4 = true;
        return bytes;
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
        std::memcpy(bytes.data(), &a6, sizeof a6);
        *v4 = false;
        return bytes;
    }
    return std::nullopt;
}

bool isMapped(const std::array<std::uint8_t, 16>& bytes)
{
    for (std::size_t i = 0; i < 10; ++i)
        if (bytes[i] != 0)
            return false;
    return bytes[10] == 0xff && bytes[11] == 0xff;
}

std::string textOf(const std::array<std::uint8_t, 16>& bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (isMapped(bytes))
        inet_ntop(AF_INET, bytes.data() + kMappedPrefixBytes, text, sizeof text);
    else
        inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

// Splits on commas, for the list headers; empty members are dropped.
std::vector<std::string_view> members(std::string_view value)
{
    // The views point into the header value, so they are good only as long as its text is.
    std::vector<std::string_view> out;
    while (!value.empty()) {
        const auto comma = value.find(',');
        const std::string_view member = trimmed(value.substr(0, comma));
        if (!member.empty())
            out.push_back(member);
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return out;
}

// The for= value of one Forwarded element ("for=192.0.2.1;proto=https"),
// unquoted; empty when it has none.
std::string_view forParameter(std::string_view element)
{
    while (!element.empty()) {
        const auto semicolon = element.find(';');
        const std::string_view pair = trimmed(element.substr(0, semicolon));
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos) {
            std::string name(trimmed(pair.substr(0, equals)));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
            // The first for= wins. A quoted "[2001:db8::1]:4711" leaves here without its quotes
            // but with brackets and port, which canonicalAddress() removes.
            if (name == "for") {
                std::string_view value = trimmed(pair.substr(equals + 1));
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                return value;
            }
        }
        if (semicolon == std::string_view::npos)
            break;
        element.remove_prefix(semicolon + 1);
    }
    return {};
}

} // namespace

bool Network::contains(const std::array<std::uint8_t, 16>& other) const
{
    const int fullBytes = prefix / kBitsPerByte;
    for (int i = 0; i < fullBytes; ++i)
        if (address[static_cast<std::size_t>(i)] != other[static_cast<std::size_t>(i)])
            return false;
    const int rest = prefix % kBitsPerByte;
    // Needed for a prefix of 128 too: fullBytes is then 16, and indexing there would run past the
    // array.
    if (rest == 0)
        return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (kBitsPerByte - rest));
    const auto at = static_cast<std::size_t>(fullBytes);
    return (address[at] & mask) == (other[at] & mask);
}

std::optional<Network> parseNetwork(const std::string& text)
{
    const auto slash = text.find('/');
    bool v4 = false;
    const auto bytes = parseBytes(text.substr(0, slash), &v4);
    if (!bytes)
        return std::nullopt;
    Network network;
    network.address = *bytes;
    const int width = v4 ? kV4Bits : kV6Bits;
    int prefix = width;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        // from_chars stops at the first character that is no digit, so the end check refuses "8x";
        // the sign it accepts is caught by the range check.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || prefix < 0 || prefix > width)
            return std::nullopt;
    }
    network.prefix = prefix + (kV6Bits - width);
    // Bits below the prefix are cleared so that 10.1.2.3/8 means 10.0.0.0/8.
    for (int bit = network.prefix; bit < kV6Bits; ++bit)
        network.address[static_cast<std::size_t>(bit / kBitsPerByte)] &=
            static_cast<std::uint8_t>(~(0x80 >> (bit % kBitsPerByte)));
    return network;
}

std::optional<std::string> canonicalAddress(std::string_view text)
{
    text = trimmed(text);
    std::string host;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = std::string(text.substr(1, close - 1));
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        host = std::string(text.substr(0, text.find(':'))); // IPv4 with a port
    } else {
        host = std::string(text);
    }
    bool v4 = false;
    const auto bytes = parseBytes(host, &v4);
    if (!bytes)
        return std::nullopt;
    return textOf(*bytes);
}

std::optional<ProxyHeader> parseProxyHeader(const std::string& text)
{
    const auto is = [&text](std::string_view name) {
        // The sizes must be compared first, because std::equal is given no end for `name`.
        return text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (is("X-Forwarded-For"))
        return ProxyHeader::XForwardedFor;
    if (is("Forwarded"))
        return ProxyHeader::Forwarded;
    return std::nullopt;
}

bool TrustedProxies::trusts(const std::string& address) const
{
    if (networks_.empty())
        return false;
    bool v4 = false;
    const auto bytes = parseBytes(address, &v4);
    if (!bytes)
        return false;
    // An IPv4 peer matches in either spelling, as both parse to the same bytes.
    return std::any_of(networks_.begin(), networks_.end(),
                       [&](const Network& network) { return network.contains(*bytes); });
}

std::string TrustedProxies::rightMostUntrusted(const std::vector<std::string>& chain, const std::string& peer) const
{
    // From the nearest hop outwards: each trusted proxy vouches for the one before it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto address = canonicalAddress(*it);
        if (!address)
            return peer; // a hop we cannot read: trust nothing beyond it
        if (!trusts(*address) || it + 1 == chain.rend())
            return *address;
    }
    return peer;
}

std::string TrustedProxies::clientAddress(const std::string& peer, const std::vector<std::string_view>& forwardedFor,
                                          const std::vector<std::string_view>& forwarded) const
{
    if (!trusts(peer))
        return peer;
    // Fields are appended in the order received, so the end of the chain is the hop nearest to the
    // peer.
    std::vector<std::string> chain;
    if (header_ == ProxyHeader::XForwardedFor) {
        for (const std::string_view field : forwardedFor)
            for (const std::string_view member : members(field))
                chain.emplace_back(member);
    } else {
        // An element without for= still adds an empty entry. It keeps its place as an unreadable
        // hop, so the walk stops there and returns the peer instead of stepping over it.
        for (const std::string_view field : forwarded)
            for (const std::string_view element : members(field))
                chain.emplace_back(forParameter(element));
    }
    // The far end is dropped, as the walk starts at the near one: of 70 entries the first 6 go.
    if (chain.size() > kMaxChain)
        chain.erase(chain.begin(), chain.end() - static_cast<std::ptrdiff_t>(kMaxChain));
    return rightMostUntrusted(chain, peer);
}

} // namespace kestrune::service
