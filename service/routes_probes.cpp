// The probes a load balancer asks, and the metrics listener's routes.
#include "service/httpsupport.h"
#include "service/metrics.h"
#include "service/probes.h"
#include "service/service.h"

namespace kestrune::service {

using http::Request;
using http::Response;

namespace {

// The content type of the Prometheus text format; a scraper uses it to choose how to parse the
// body.
constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";

bool isRead(const Request& request) { return request.method == "GET" || request.method == "HEAD"; }

} // namespace

void Service::registerProbeRoutes()
{
    // First in the list, and compared as text: a probe costs no pattern match,
    // no session and no log line.
    addRoute("GET", "/healthz", false, 0, {},
             [](const Request&, Response& res, const std::optional<SessionUser>&) { answerLiveness(res); });
    // back() is the route that was just added, so this line has to follow its addRoute directly,
    // with no other route in between.
    routes_.back().quiet = true;
    addRoute("GET", "/readyz", false, 0, {},
             [this](const Request&, Response& res, const std::optional<SessionUser>&) { answerReadiness(res); });
    routes_.back().quiet = true;
}

// Lets through GET and HEAD for three paths and answers 404 to the rest. handle() depends on this:
// its last branch takes whatever is neither /metrics nor /healthz for /readyz, so a new path needs
// a change in both.
http::Admission MetricsEndpoint::admit(Request& request)
{
    http::Admission admission;
    if (!isRead(request) || (request.path != "/metrics" && request.path != "/healthz" && request.path != "/readyz")) {
        admission.refusal.emplace();
        http::sendError(*admission.refusal, http::kNotFound, http::defaultErrorMessage(http::kNotFound));
    }
    return admission;
}

Response MetricsEndpoint::handle(Request& request)
{
    Response res;
    if (request.path == "/metrics") {
        const std::string text = metrics::Registry::global().exposition();
        res.status = http::kOk;
        // Figures are out of date at the next scrape, so no cache may keep them.
        res.set_header("Cache-Control", "no-store");
        res.set_content(text.data(), text.size(), kExpositionType);
    } else if (request.path == "/healthz") {
        Service::answerLiveness(res);
    } else {
        // Asks the public service itself, so both listeners report the same readiness, including
        // the stopping state.
        service_.answerReadiness(res);
    }
    http::finishResponse(res);
    return res;
}

} // namespace kestrune::service
