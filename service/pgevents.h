#pragma once

#include "service/eventhub.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::service {

class PgPool;

// Hints between the service processes on one PostgreSQL database: each
// publishes with NOTIFY on one channel and LISTENs on it with a connection of
// its own, skipping what it sent itself. A listener that lost the database
// tells every local feed to catch up once it is back.
class PgEventRelay final : public EventRelay
{
public:
    static constexpr const char* kChannelName = "kestrune_events";
    // A NOTIFY payload must stay below 8000 bytes; longer batches are split.
    static constexpr std::size_t kPayloadLimit = 7000;

    PgEventRelay(std::string databaseUrl, PgPool& pool);
    ~PgEventRelay() override;
    PgEventRelay(const PgEventRelay&) = delete;
    PgEventRelay& operator=(const PgEventRelay&) = delete;

    bool start(std::function<void(const std::vector<AccountEvent>&)> deliver) override;
    void publish(const std::vector<AccountEvent>& events) override;
    void stop() override;

    // The payloads of a batch, and a payload read back (empty when it is this
    // process's own or not one of ours).
    static std::vector<std::string> encode(const std::string& origin, const std::vector<AccountEvent>& events);
    static std::vector<AccountEvent> decode(const std::string& origin, const std::string& payload);

private:
    void listen();

    const std::string url_;
    PgPool& pool_;
    const std::string origin_;
    std::function<void(const std::vector<AccountEvent>&)> deliver_;
    std::atomic<bool> stopping_{false};
    int wakeFd_ = -1;
    std::thread listener_;
};

} // namespace kestrune::service
