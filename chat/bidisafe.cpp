#include "chat/bidisafe.h"

#include <algorithm>

namespace BidiSafe {

namespace {

// LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI.
constexpr char16_t kFirstEmbedding = u'\u202A';
constexpr char16_t kLastEmbedding = u'\u202E';
constexpr char16_t kFirstIsolate = u'\u2066';
constexpr char16_t kLastIsolate = u'\u2069';

} // namespace

bool isDirectionControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= kFirstEmbedding && u <= kLastEmbedding) || (u >= kFirstIsolate && u <= kLastIsolate);
}

QString shown(const QString& text)
{
    if (std::none_of(text.cbegin(), text.cend(), isDirectionControl))
        return text;
    QString result = text;
    for (QChar& c : result) {
        if (isDirectionControl(c))
            c = QChar(kShownControl);
    }
    return result;
}

} // namespace BidiSafe
