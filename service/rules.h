#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

// Input rules of the service, as pure functions.
namespace kestrune::service {

inline constexpr int kUsernameMinLength = 3;
inline constexpr int kUsernameMaxLength = 32;
inline constexpr int kPasswordMinLength = 8;
inline constexpr int kBioMaxLength = 500;
inline constexpr int kGroupNameMaxLength = 32;
inline constexpr int kGroupDescriptionMaxLength = 200;
inline constexpr int kDeviceIdMaxLength = 128;
inline constexpr int kDeviceNameMaxLength = 64;
inline constexpr int kSearchResultLimit = 20;

// The most messages one page of a history holds, whatever limit was asked.
inline constexpr std::int64_t kHistoryPageLimit = 200;

// What a history request asks for with its query: the messages with
// after < id < before, the newest `limit` of them. Without any of the three
// it is the whole history (`paged` false).
struct HistoryRange
{
    static constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();
    std::int64_t after = 0;
    std::int64_t before = kNoBound;
    std::int64_t limit = kNoBound;
    bool paged = false;
};

struct HistoryRangeCheck
{
    bool ok = false;
    HistoryRange range;
    QString error; // for a 400 answer when !ok
};

// Reads `after`, `before` and `limit` from the decoded query parameters:
// each at most once, a whole number without sign (`before` and `limit` at
// least 1). A limit over kHistoryPageLimit is that limit; `before` alone
// asks for a page of that size. Other parameters are left alone.
HistoryRangeCheck parseHistoryRange(const std::multimap<std::string, std::string>& params);

// Trimmed and lower-cased, the form every user name is stored and matched in.
QString normalizeUsername(const QString& name);

// True when an already normalised name has 3 to 32 characters of a-z, 0-9, ".", "_", "-".
bool isValidUsername(const QString& normalized);

// Length in Unicode code points, so that an emoji counts as one character.
int characterCount(const QString& text);

// Why a device id given at registration is refused, empty when it is fine:
// 1 to kDeviceIdMaxLength characters once trimmed, no '/', no '\\', no
// control characters.
QString deviceIdProblem(const QString& deviceId);

// The one rule device ids are compared by: after trimming, ASCII letters
// without regard to case, everything else as it is.
bool sameDeviceId(const QString& a, const QString& b);

// The LIKE pattern for a substring match in which "%", "_" and "\" match
// themselves; used with ESCAPE '\'.
QString likeSubstringPattern(const QString& query);

enum class ImageType { None, Png, Jpeg, Gif, WebP };

// Recognises an image by its leading bytes, never by a file name.
ImageType sniffImage(const QByteArray& bytes);
const char* mimeType(ImageType type);

// Current time as ISO 8601 UTC with milliseconds and "Z".
QString isoTimestampNow();
std::int64_t nowMilliseconds();

} // namespace kestrune::service
