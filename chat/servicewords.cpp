/*
 * Translates a service message by looking up its exact English wording in a fixed table, and
 * quotes it inside a sentence of the asked language when no entry matches.
 */
#include "chat/servicewords.h"

#include "chat/bidisafe.h"

namespace ServiceWords {

namespace {

struct Known
{
    const char* service; // exactly as the service writes it
    TextPair shown;
};

// Two entries may share one text, as both size limits do.
const Known kKnown[] = {
    {"Invalid username or password.", Texts::serviceWrongLogin},
    {"That user name is taken.", Texts::serviceNameTaken},
    {"User names have 3 to 32 characters: a-z, 0-9, \".\", \"_\" and \"-\".", Texts::serviceNameRules},
    {"Passwords have at least 8 characters.", Texts::servicePasswordRules},
    {"text is larger than 64 KiB.", Texts::serviceMessageTooLarge},
    {"The request body is larger than 256 KiB.", Texts::serviceMessageTooLarge},
    {"No such user.", Texts::serviceNoSuchUser},
    {"Too many messages at once. Try again in a moment.", Texts::serviceTooManyMessages},
    {"The database cannot be reached; try again shortly.", Texts::serviceDatabaseAway},
    {"An account can register at most 20 devices.", Texts::serviceTooManyDevices},
};

} // namespace

QString shown(const QString& message, Language language)
{
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty())
        return QString();
    for (const Known& known : kKnown) {
        // Case and punctuation count: "No such user" without its full stop matches nothing and is
        // quoted below.
        if (trimmed == QLatin1String(known.service))
            return pick(known.shown, language);
    }
    // Only this path shows text from outside the table, so it goes through BidiSafe before it is
    // put into the sentence.
    return pick(Texts::serviceOwnWords, language).arg(BidiSafe::shown(trimmed));
}

} // namespace ServiceWords
