#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>

class ApiClient;

// The profile pictures of other people, as the conversation rows and the chat
// header show them: each asked of the service once, kept with its validator
// and asked about again only after kRecheckSeconds (an unchanged picture then
// costs an answer without a body). Someone without a picture (404) keeps the
// initials. In memory only, forgotten at sign-out.
class ContactPictures : public QObject
{
    Q_OBJECT

public:
    // How long a picture, or the absence of one, is taken as it is.
    static constexpr qint64 kRecheckSeconds = 30 * 60;
    // The same for the one whose conversation is being read: a new picture shows within a minute.
    static constexpr qint64 kReadingRecheckSeconds = 60;
    // Pictures are kept at this size, enough for every place that shows one.
    static constexpr int kKeptSize = 96;

    explicit ContactPictures(ApiClient& api, QObject* parent = nullptr);

    // The picture of `name` (null: none known, the initials stay). Asks the
    // service when it was never asked about `name`, or not for
    // `recheckSeconds`.
    QPixmap picture(const QString& name, qint64 recheckSeconds = kRecheckSeconds);
    // Nobody is signed in: nothing is kept, and answers still on their way are dropped.
    void clear();

    void onAvatarLoaded(const QString& name, const QByteArray& image, const QByteArray& etag);
    void onAvatarUnchanged(const QString& name);
    void onAvatarLoadFailed(const QString& name, int status);

signals:
    // `name`'s picture came, changed or went: the rows and header showing it take it again.
    void pictureChanged(const QString& name);

private:
    struct Kept
    {
        QPixmap picture;
        QByteArray etag;
        QDateTime checked; // when the service last answered about it
        bool asking = false;
    };
    // An answer to a question this component asked, else nullptr.
    Kept* answered(const QString& name);

    ApiClient& api_;
    // By user name as the service compares them (trimmed, lower case).
    QHash<QString, Kept> kept_;
};
