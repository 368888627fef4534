#ifndef TESTS_UPLOAD_CAPTURESERVER_H
#define TESTS_UPLOAD_CAPTURESERVER_H

#include "common/buildmachine.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// tests/upload/capture_server.py, run for one test: it records each
// connection and each request exactly as it arrives, checks its signature
// itself, and answers as told (200 by default).
class CaptureServer
{
public:
    // extraArgs: e.g. {"--also-port", "80"} or {"--answer", "close"}.
    explicit CaptureServer(const QStringList& extraArgs = {});
    // Another server of the tests' own under tests/upload that prints its
    // events the same way, e.g. "proxy_server.py".
    CaptureServer(const QString& script, const QStringList& extraArgs);
    ~CaptureServer();

    static QString keyId();
    static QString secret();
    // Another key pair it takes, before start(); either may hold any character.
    void addKey(const QString& keyId, const QString& secret);

    // Starts it and waits until it listens; false with errorString() if not.
    bool start();
    QString errorString() const;

    quint16 port() const;
    bool listensOnIpv6() const;
    // The extra ports it could bind (of those asked for with --also-port).
    QList<int> alsoPorts() const;
    // The most of the body one step of --read-every takes in.
    qint64 readStepBytes() const;

    // The events of that kind ("connected", "request") printed until now:
    // the server prints an event before it answers the request.
    QList<QJsonObject> events(const QString& kind);

private:
    QString script_ = QStringLiteral("capture_server.py");
    QStringList extraArgs_;
    QJsonObject keys_;
    QTemporaryDir keysDir_;
    HostProcess process_;
    QString error_;
    QJsonObject listening_;
    QList<QJsonObject> seen_;
    QByteArray partial_;

    void take();
};

#endif
