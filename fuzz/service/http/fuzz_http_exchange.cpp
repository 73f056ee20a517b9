// One connection's bytes, offered in pieces of varying size, through the
// service's exchange and router over an empty database. Every answer must be a
// well-formed HTTP/1.1 status line, at most one per request, and the exchange
// must end (answer, ask for more, or close) whatever arrives.
#include "service/filestore.h"
#include "service/httpexchange.h"
#include "service/options.h"
#include "service/passwords.h"
#include "service/service.h"
#include "service/sqlitestorage.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kestrune::service;

namespace {

constexpr std::size_t kLargestPiece = 61;
constexpr int kLowestStatus = 100;
constexpr int kHighestStatus = 599;

struct Fixture
{
    Fixture()
    {
        initializeSodium();
        std::string error;
        if (!storage.open(":memory:", &error))
            std::abort();
        QString fileError;
        if (!directory.isValid() || !files.open(directory.filePath(QStringLiteral("files")), &fileError))
            std::abort();
        options.host = "127.0.0.1";
        options.port = 0;
        options.dataDir = directory.path().toStdString();
    }
    QTemporaryDir directory;
    SqliteStorage storage;
    FileStore files;
    PasswordHasher hasher;
    Options options;
};

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture* fixture = new Fixture;
    static Service* service = new Service(fixture->options, fixture->storage, fixture->files, fixture->hasher);

    const std::size_t piece = 1 + size % kLargestPiece;
    http::Exchange exchange("127.0.0.1", 1);
    std::string pending;
    std::size_t offered = 0;
    std::size_t requestsSeen = 0;
    std::size_t answers = 0;
    for (;;) {
        switch (exchange.next()) {
        case http::Exchange::Next::Read: {
            if (offered >= size) {
                exchange.endOfInput();
                check(exchange.next() == http::Exchange::Next::Close);
                break;
            }
            const std::size_t n = std::min(piece, size - offered);
            pending.append(reinterpret_cast<const char*>(data) + offered, n);
            offered += n;
            pending.erase(0, exchange.consume(pending.data(), pending.size()));
            break;
        }
        case http::Exchange::Next::Admit:
            ++requestsSeen;
            exchange.admit(service->admit(exchange.request()));
            break;
        case http::Exchange::Next::Handle:
            exchange.answer(service->handle(exchange.request()));
            break;
        case http::Exchange::Next::Write: {
            const http::Exchange::Output out = exchange.takeOutput();
            ++answers;
            check(out.bytes.rfind("HTTP/1.1 ", 0) == 0);
            check(out.status >= kLowestStatus && out.status <= kHighestStatus);
            check(out.bytes.find("\r\n\r\n") != std::string::npos);
            // A parse failure answers without a request; otherwise one answer each.
            check(answers <= requestsSeen + 1);
            break;
        }
        case http::Exchange::Next::Close:
            return 0;
        }
    }
}
