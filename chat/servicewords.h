#pragma once

#include "chat/texts.h"

#include <QString>

// What the service says, in the window's language. The service writes its
// messages in English; the ones a person meets (a wrong password, a name
// taken, a message too large) have a pair here and are shown in the
// language of the window. Any other is shown as the service's own words,
// quoted and marked as such, so that English text in a Swedish window is
// not taken for the client's own.
namespace ServiceWords {

// `message` (the service's `message` member) for a person; empty stays empty.
QString shown(const QString& message, Language language);

} // namespace ServiceWords
