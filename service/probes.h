#pragma once

#include "service/httpserver.h"

namespace kestrune::service {

class Service;

// The metrics listener's router: GET /metrics in the Prometheus text format,
// and the two probes, for a scraper or load balancer on a trusted network.
class MetricsEndpoint final : public http::RequestHandler
{
public:
    explicit MetricsEndpoint(Service& service) : service_(service) { }

    http::Admission admit(http::Request& request) override;
    http::Response handle(http::Request& request) override;

private:
    Service& service_;
};

} // namespace kestrune::service
