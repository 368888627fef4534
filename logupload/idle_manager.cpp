#include "idle_manager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

void DeleteWhenIdle(QNetworkAccessManager* manager)
{
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (reply->isRunning()) {
            QObject::connect(reply, &QNetworkReply::finished, manager, [manager] { DeleteWhenIdle(manager); });
            return;
        }
    }
    manager->deleteLater();
}
