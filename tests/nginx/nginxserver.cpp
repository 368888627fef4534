#include "nginxserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

NginxServer::NginxServer(qint64 maxBodySize)
    : maxBodySize_(maxBodySize)
{
}

void NginxServer::serveTls(const QString& certificate, const QString& key)
{
    tlsCertificate_ = certificate;
    tlsKey_ = key;
}

bool NginxServer::writeConfig()
{
    // A free port: taken from the system and released just before nginx binds it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return false;
    port_ = probe.serverPort();
    probe.close();

    QDir().mkpath(dir_.path() + "/store");
    // nginx names files by the build machine's paths.
    const QString d = hostPath(dir_.path());
    const QString tls = tlsCertificate_.isEmpty()
                            ? QString()
                            : QStringLiteral(" ssl http2;\n    ssl_certificate %1;\n    ssl_certificate_key %2")
                                  .arg(hostPath(tlsCertificate_), hostPath(tlsKey_));
    const QString config = QStringLiteral(
        "daemon off;\n"
        // One process: with a master running as root, workers would switch
        // to an unprivileged user that can't write into the temporary folder.
        "master_process off;\n"
        "pid %1/nginx.pid;\n"
        "error_log %1/error.log info;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log %1/access.log;\n"
        "  client_body_temp_path %1/body;\n"
        "  proxy_temp_path %1/proxy;\n"
        "  fastcgi_temp_path %1/fastcgi;\n"
        "  uwsgi_temp_path %1/uwsgi;\n"
        "  scgi_temp_path %1/scgi;\n"
        "  server {\n"
        "    listen 127.0.0.1:%2%4;\n"
        "    client_max_body_size %3;\n"
        "    location / {\n"
        "      root %1/store;\n"
        "      dav_methods PUT;\n"
        "      create_full_put_path on;\n"
        "    }\n"
        "  }\n"
        "}\n").arg(d).arg(port_).arg(maxBodySize_).arg(tls);
    QFile f(dir_.path() + "/nginx.conf");
    return f.open(QIODevice::WriteOnly) && f.write(config.toUtf8()) > 0;
}

bool NginxServer::answers()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port_);
    return socket.waitForConnected(200);
}

bool NginxServer::start()
{
    if (!dir_.isValid() || !writeConfig()) {
        error_ = QStringLiteral("cannot prepare nginx's folder");
        return false;
    }
    process_.setMergedChannels(true);
    // -e: the error log before the configuration is read (Debian's default
    // is a system path).
    const QString d = hostPath(dir_.path());
    if (!process_.start(QStringLiteral("nginx"), {"-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"})) {
        error_ = QStringLiteral("nginx does not start: ") + process_.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (answers())
            return true;
        if (process_.waitForFinished(20)) {
            error_ = QStringLiteral("nginx stopped: ") + QString::fromUtf8(process_.readAllStandardOutput() + logs());
            return false;
        }
    }
    error_ = QStringLiteral("nginx does not answer on port %1").arg(port_);
    return false;
}

QString NginxServer::errorString() const
{
    return error_;
}

QString NginxServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QByteArray NginxServer::object(const QString& name) const
{
    QFile f(dir_.path() + "/store/" + name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray NginxServer::logs() const
{
    QByteArray all;
    for (const char* name : {"/error.log", "/access.log"}) {
        QFile f(dir_.path() + name);
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}
