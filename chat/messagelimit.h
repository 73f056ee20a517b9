#pragma once

#include "chat/texts.h"

#include <QString>

#include <optional>

// The longest message the client sends. The service takes at most 64 KiB of
// sealed text: a character is at most four bytes of UTF-8, the seal adds its
// 16-byte tag and base64 a third, so 10 000 characters are at most 53 356
// bytes there, with room left for what an envelope's text may carry besides.
// A limit in characters is one a person can count; a limit in bytes would
// let a text in Swedish or with emoji through at one length and not another.
namespace MessageLimit {

inline constexpr int kMaxCharacters = 10000;

// How many characters `text` holds as a person counts them (code points;
// an emoji of one code point is one).
int characters(const QString& text);

// Why `text` (as it would be sent) is not sent, in `language`, with the
// limit and its own length in words; nothing when it is within the limit.
std::optional<QString> refusal(const QString& text, Language language);

} // namespace MessageLimit
