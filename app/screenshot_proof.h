#pragma once

#include <QDir>
#include <QString>

// The pictures of who wrote a message: bob's signed messages beside one
// from before he signed ("Not signed"), one the service sealed itself, a
// plain one and his message to carol put in this conversation (warnings), in
// both themes.
namespace ProofShots {

bool save(const QDir& dir, int language, const QString& suffix);

} // namespace ProofShots
