/*
 * Answers picture() at once from one entry per normalized name, while an entry that is due also
 * sends a request. The reply arrives later in one of the three handlers, which pass through
 * answered() to close the question. When the picture may have changed, pictureChanged tells the
 * views to call picture() again.
 */
#include "ui/shell/contactpictures.h"

#include "api/apiclient.h"
#include "chat/chatformat.h"
#include "ui/profile/avatarcheck.h"
#include "ui/shell/clock.h"

#include <QBuffer>
#include <QImage>

namespace {
constexpr int kNoPicture = 404;
}

ContactPictures::ContactPictures(ApiClient& client, QObject* parent) : QObject(parent), api_(client) { }

QPixmap ContactPictures::picture(const QString& name, qint64 recheckSeconds)
{
    const QString key = ChatFormat::normalizedUsername(name);
    if (key.isEmpty())
        return {};
    Kept& entry = kept_[key];
    // A name never asked about has an invalid time and is due at once. With recheckSeconds 60, an
    // answer 59 seconds old still holds; at 60 it is asked about again.
    const bool due = !entry.checked.isValid() || entry.checked.secsTo(Clock::now()) >= recheckSeconds;
    if (due && !entry.asking) {
        entry.asking = true;
        api_.fetchAvatar(key, entry.etag);
    }
    return entry.picture;
}

void ContactPictures::clear() { kept_.clear(); }

ContactPictures::Kept* ContactPictures::answered(const QString& name)
{
    // Looked up without adding an entry, so an answer arriving after clear() does not bring the
    // name back.
    const auto found = kept_.find(ChatFormat::normalizedUsername(name));
    if (found == kept_.end() || !found->asking)
        return nullptr;
    found->asking = false;
    // A failure counts too, so a failing service is not asked again on every call.
    found->checked = Clock::now();
    return &*found;
}

void ContactPictures::onAvatarLoaded(const QString& name, const QByteArray& image, const QByteArray& etag)
{
    Kept* entry = answered(name);
    if (!entry)
        return;
    QBuffer buffer;
    buffer.setData(image);
    const QImage decoded = buffer.open(QIODevice::ReadOnly) ? AvatarCheck::decode(&buffer) : QImage();
    // A picture that does not decode as an accepted one is no picture.
    entry->etag = decoded.isNull() ? QByteArray() : etag;
    entry->picture =
        decoded.isNull()
            ? QPixmap()
            : QPixmap::fromImage(decoded.scaled(kKeptSize, kKeptSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    emit pictureChanged(name);
}

void ContactPictures::onAvatarUnchanged(const QString& name) { answered(name); }

void ContactPictures::onAvatarLoadFailed(const QString& name, int status)
{
    Kept* entry = answered(name);
    if (!entry || status != kNoPicture)
        return; // no answer: what is shown stays, and is asked about again later
    entry->etag.clear();
    // No picture was shown before, so the views have nothing to redraw.
    if (entry->picture.isNull())
        return;
    entry->picture = QPixmap();
    emit pictureChanged(name);
}
