#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrune::service {

// Where uploaded pictures are kept, under names the service makes; callers
// never pass a name that came from a request.
class PictureStore
{
public:
    virtual ~PictureStore() = default;
    // Writes the bytes atomically under a fresh name "<random hex>.<extension>"
    // and returns that name, or empty on failure.
    virtual QString write(const QByteArray& bytes, const QString& extension) = 0;
    virtual std::optional<QByteArray> read(const QString& name) const = 0;
    virtual void remove(const QString& name) = 0;
};

// Pictures as files in one directory.
class FileStore final : public PictureStore
{
public:
    bool open(const QString& directory, QString* error);

    QString write(const QByteArray& bytes, const QString& extension) override;
    std::optional<QByteArray> read(const QString& name) const override;
    void remove(const QString& name) override;

private:
    bool isOwnName(const QString& name) const;
    QString directory_;
};

} // namespace kestrune::service
