#ifndef LOGUPLOAD_IDLE_MANAGER_H
#define LOGUPLOAD_IDLE_MANAGER_H

class QNetworkAccessManager;

// Deletes a network manager, and with it every connection it holds, as soon
// as none of its replies runs: at once when uploads keep to one at a time,
// else when the last one running has finished and been reported.
void DeleteWhenIdle(QNetworkAccessManager* manager);

#endif
