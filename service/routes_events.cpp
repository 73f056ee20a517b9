// The event channel: GET /api/events holds the connection and tells the
// signed-in client, as small hints, what changed for its account.
#include "service/httpsupport.h"
#include "service/rules.h"
#include "service/service.h"
#include "service/tokens.h"

namespace kestrune::service {

using http::Request;
using http::Response;

namespace {

std::string conversationSubject(const QString& peer) { return "messages:" + peer.toStdString(); }
std::string devicesSubject(const QString& account) { return "devices:" + account.toStdString(); }

} // namespace

void Service::registerEventRoutes()
{
    getWithSession("/api/events", [this](const Request& req, Response& res, const SessionUser& session) {
        if (stopping_.load())
            return http::sendError(res, http::kServiceUnavailable, QStringLiteral("The service is stopping."));
        res.status = http::kOk;
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Type", "text/event-stream");
        if (req.method == "HEAD")
            return;
        const auto token = http::cookieValue(req, kSessionCookie);
        res.channel = events_.open(session.username, tokenDigest(token.value_or(std::string())));
    });
}

void Service::startEvents()
{
    events_.startChecks([this](const std::string& digest) -> std::optional<bool> {
        if (storage_.findSession(QString::fromStdString(digest), nowMilliseconds()))
            return true;
        if (!storage_.reachable())
            return std::nullopt;
        return false;
    });
}

void Service::stopEvents()
{
    events_.endAll();
    events_.stopChecks();
}

void Service::announceMessage(const QString& from, const QString& to, std::int64_t id)
{
    std::vector<AccountEvent> hints{{to, conversationSubject(from), events::messages(from, id)}};
    if (to != from)
        hints.push_back({from, conversationSubject(to), events::messages(to, id)});
    events_.publish(hints);
}

void Service::announceDevices(const QString& account)
{
    // The account's own devices, and everyone it has a conversation with.
    std::vector<AccountEvent> hints{{account, devicesSubject(account), events::devices(account)}};
    if (const std::optional<ConversationList> list = storage_.conversations(account))
        for (const auto& item : list->items)
            if (item.first != account)
                hints.push_back({item.first, devicesSubject(account), events::devices(account)});
    events_.publish(hints);
}

void Service::endSessionEvents(const std::string& sessionDigest) { events_.endSession(sessionDigest); }

} // namespace kestrune::service
