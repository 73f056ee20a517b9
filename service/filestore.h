/*
 * Declares the picture store that works on a plain directory.
 */
#pragma once

#include "service/storage.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrune::service {

// Pictures as files in one directory.
class FileStore final : public PictureStore
{
public:
    // Creates the directory if needed; error may be null.
    bool open(const QString& directory, QString* error);

    QString write(const QByteArray& bytes, const QString& extension) override;
    std::optional<QByteArray> read(const QString& name) const override;
    void remove(const QString& name) override;

private:
    // Guards read and remove, whose names come from the caller.
    bool isOwnName(const QString& name) const;
    QString directory_;
};

} // namespace kestrune::service
