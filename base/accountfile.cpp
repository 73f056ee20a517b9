/*
 * Turns what lies at an account's store path into one State that tells the store whether it may
 * write there. load hands out bytes only with Read, and writable admits just Missing and Read.
 * save and remove look at the path afresh instead of relying on an earlier load.
 */
#include "base/accountfile.h"

#include "base/plainfile.h"

#include <QDir>
#include <QFile>

namespace AccountFile {

Loaded load(const QString& path, qint64 maxBytes)
{
    Loaded loaded;
    switch (PlainFile::inspect(path)) {
    case PlainFile::State::Missing:
        return loaded;
    case PlainFile::State::Refused:
        loaded.state = State::Refused;
        return loaded;
    case PlainFile::State::Regular:
        break;
    }
    if (PlainFile::read(path, maxBytes, &loaded.bytes)) {
        // Every store writes at least its version: an empty file is none of ours.
        loaded.state = loaded.bytes.isEmpty() ? State::Damaged : State::Read;
    } else {
        // It may have become a link meanwhile.
        loaded.state = PlainFile::inspect(path) == PlainFile::State::Regular ? State::Damaged : State::Refused;
    }
    if (loaded.state != State::Read)
        loaded.bytes.clear();
    return loaded;
}

bool writable(State state) { return state == State::Missing || state == State::Read; }

bool save(const QString& path, const QByteArray& bytes) { return PlainFile::replace(path, bytes); }

bool remove(const QString& path)
{
    switch (PlainFile::inspect(path)) {
    case PlainFile::State::Missing:
        // Nothing to remove counts as success, so a second call also returns true.
        return true;
    case PlainFile::State::Regular:
        return QFile::remove(path);
    case PlainFile::State::Refused:
        return false;
    }
    return false;
}

QString path(const QString& directory, const QString& kind, const QString& account)
{
    // The hex keeps separators and dots in a name out of the path: " Bob " of kind trust gives
    // trust_626f62.json.
    const QString name = QString::fromLatin1(account.trimmed().toLower().toUtf8().toHex());
    return QDir(directory).filePath(kind + QLatin1Char('_') + name + QStringLiteral(".json"));
}

} // namespace AccountFile
