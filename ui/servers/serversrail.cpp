#include "servers/serversrail.h"

#include <QVBoxLayout>

namespace {
constexpr int kButtonSpacing = 4;
} // namespace

ServersRail::ServersRail(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("serversContainer"));
    // A widget class of its own paints the sheet's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kButtonSpacing);
}

ServersRail::~ServersRail() = default;

void ServersRail::onServersLoaded(const QJsonArray&) { }
void ServersRail::onServerLoaded(const QJsonObject&) { }
void ServersRail::onServerCreated(const QJsonObject&) { }
void ServersRail::onServerIconUploaded(const QString&, const QString&) { }
void ServersRail::showCreateServerDialog() { }
