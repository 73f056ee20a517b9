#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which peers are reverse proxies of our own, and the client address they
// pass on. Only a trusted proxy's forwarding headers are believed: anyone
// else could write any address into them.
namespace kestrune::service {

// An address range such as 10.0.0.0/8, 192.0.2.7 or fd00::/8. IPv4 is kept
// as its IPv4-mapped IPv6 form, so one comparison serves both.
struct Network
{
    std::array<std::uint8_t, 16> address{};
    int prefix = 128;

    bool contains(const std::array<std::uint8_t, 16>& other) const;
};

// "ADDR" or "ADDR/PREFIX"; nullopt when malformed.
std::optional<Network> parseNetwork(const std::string& text);

// A plain address in its canonical text (IPv4-mapped IPv6 as IPv4); nullopt
// when the text is not an address. Accepts "[v6]", "[v6]:port" and "v4:port".
std::optional<std::string> canonicalAddress(std::string_view text);

// The one header the trusted proxies write; the other is never read, since
// a proxy passes on whatever a client put into a header it does not write.
enum class ProxyHeader {
    XForwardedFor,
    Forwarded,
};

// "X-Forwarded-For" or "Forwarded" (any case); nullopt for anything else.
std::optional<ProxyHeader> parseProxyHeader(const std::string& text);

class TrustedProxies
{
public:
    TrustedProxies() = default;
    explicit TrustedProxies(std::vector<Network> networks, ProxyHeader header = ProxyHeader::XForwardedFor)
        : networks_(std::move(networks)), header_(header)
    { }

    bool empty() const { return networks_.empty(); }
    // Whether the canonical address is one of the trusted proxies.
    bool trusts(const std::string& address) const;

    // The client behind peer: for a trusted peer, the right-most address that
    // is not itself a trusted proxy in the header the proxies write: all the
    // fields of X-Forwarded-For in order, or Forwarded's for= parameters. The
    // peer itself when it is not trusted or that header names no usable address.
    std::string clientAddress(const std::string& peer, const std::vector<std::string_view>& forwardedFor,
                              const std::vector<std::string_view>& forwarded) const;

private:
    std::string rightMostUntrusted(const std::vector<std::string>& chain, const std::string& peer) const;

    std::vector<Network> networks_;
    ProxyHeader header_ = ProxyHeader::XForwardedFor;
};

} // namespace kestrune::service
