/*
 * Runs each read, write or removal of a secret as one QtKeychain job. The store's methods build
 * the job and pass it to run(), which sets the shared options and starts it; the answer arrives
 * later through the caller's handler, once the job has finished.
 */
#include "app/keychainsecretstore.h"

#include <qt6keychain/keychain.h>

namespace {
SecretStore::Outcome outcomeOf(const QKeychain::Job* job)
{
    switch (job->error()) {
    case QKeychain::NoError:
        return SecretStore::Outcome::Done;
    case QKeychain::EntryNotFound:
        return SecretStore::Outcome::NotFound;
    // Any other error, such as denied access, counts as Unavailable, so NotFound reliably means
    // the key has no entry.
    default:
        return SecretStore::Outcome::Unavailable;
    }
}

// Starts `job` (which deletes itself when finished) and hands its outcome to `done`.
template <class Job, class Finish> void run(Job* job, const QString& key, Finish finish)
{
    // Never a plain-text file in place of the store.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(key);
    // The captured pointer keeps the concrete job type, which the read handler needs for
    // binaryData(); the signal passes only the base class.
    QObject::connect(job, &QKeychain::Job::finished, job, [job, finish](QKeychain::Job*) { finish(job); });
    job->start();
}
} // namespace

KeychainSecretStore::KeychainSecretStore(QString serviceName) : service_(std::move(serviceName)) { }

void KeychainSecretStore::read(const QString& key, Handler done)
{
    run(new QKeychain::ReadPasswordJob(service_), key, [done](QKeychain::ReadPasswordJob* job) {
        const Outcome outcome = outcomeOf(job);
        // Bytes are handed over only with Done, so callers must check the outcome: an empty array
        // alone doesn't tell a failure from an empty secret.
        done(outcome, outcome == Outcome::Done ? job->binaryData() : QByteArray());
    });
}

void KeychainSecretStore::write(const QString& key, const QByteArray& secret, Handler done)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setBinaryData(secret);
    run(job, key, [done](QKeychain::WritePasswordJob* finished) { done(outcomeOf(finished), QByteArray()); });
}

void KeychainSecretStore::remove(const QString& key, Handler done)
{
    run(new QKeychain::DeletePasswordJob(service_), key,
        [done](QKeychain::DeletePasswordJob* job) { done(outcomeOf(job), QByteArray()); });
}
