#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

// The desktop portal's Settings interface, holding one colour scheme, on a
// bus of the test's own (its own connection, so that the code under test
// calls it like the real portal).
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static constexpr const char* kConnection = "fake-portal";
    uint scheme = 0;
    // How many times the scheme was read.
    int reads = 0;

    bool start(const QString& address);
    // A new scheme, announced with the portal's change signal.
    void change(uint to);

public slots:
    // As the portal's first version answers: the value in a variant in a variant.
    QDBusVariant Read(const QString& group, const QString& key);
};
