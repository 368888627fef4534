#ifndef TESTS_NGINX_NGINXSERVER_H
#define TESTS_NGINX_NGINXSERVER_H

#include "common/buildmachine.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Debian's nginx, run for one test on 127.0.0.1 with a configuration written
// into a temporary folder that also holds its pid file, logs, body buffers
// and the stored objects. WebDAV PUT stores each request body as a file
// under the URL's path. It is the build machine's program, also for a test
// under Wine (buildmachine.h).
class NginxServer
{
public:
    explicit NginxServer(qint64 maxBodySize);

    // Before start(): serve HTTPS with these PEM files, offering HTTP/2 as
    // well as HTTP/1.1 (ALPN), as the storage service does.
    void serveTls(const QString& certificate, const QString& key);

    // Starts it and waits until it answers; false with errorString() if not.
    bool start();
    QString errorString() const;

    // What the uploader's host setting is: 127.0.0.1:PORT.
    QString host() const;
    // The stored bytes of an object, or a null array when there is none.
    QByteArray object(const QString& name) const;
    // What nginx wrote into its logs so far.
    QByteArray logs() const;

private:
    qint64 maxBodySize_;
    QTemporaryDir dir_;
    HostProcess process_;
    quint16 port_ = 0;
    QString tlsCertificate_;
    QString tlsKey_;
    QString error_;

    bool writeConfig();
    bool answers();
};

#endif
