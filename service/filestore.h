#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrune::service {

// Uploaded pictures on disk, under names the service makes; callers never
// pass a name that came from a request.
class FileStore
{
public:
    bool open(const QString& directory, QString* error);

    // Writes the bytes atomically under a fresh name "<random hex>.<extension>"
    // and returns that name, or empty on failure.
    QString write(const QByteArray& bytes, const QString& extension);
    std::optional<QByteArray> read(const QString& name) const;
    void remove(const QString& name);

private:
    bool isOwnName(const QString& name) const;
    QString directory_;
};

} // namespace kestrune::service
