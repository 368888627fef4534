#ifndef TESTS_COMMON_RECEIVER_H
#define TESTS_COMMON_RECEIVER_H

#include <QByteArray>
#include <QJsonObject>

#include "buildmachine.h"
#include <QList>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

// The local object-storage receiver (tools/oss_receiver.py), run for one
// test on 127.0.0.1 with a free port. It checks each request's signature and
// date itself and stores accepted objects in a temporary folder.
class Receiver
{
public:
    struct Options {
        QString keyId = QStringLiteral("test-key-id");
        QString secret = QStringLiteral("test-key-secret");
        QString bucket = QStringLiteral("kpl-logs");
        QStringList moreBuckets; // also served, named by a Host under domain
        QString domain;       // a Host BUCKET.DOMAIN names its bucket
        bool anyBucket = false; // under domain, serve every bucket
        QString pathPrefix;   // URL path the service is mounted under, e.g. "/oss"
        int status = 0;       // answer every PUT with this status instead
        qint64 dropAfter = -1; // close the connection after this many body bytes
        int dropCount = -1;    // only for the first this many requests (-1: all)
        qint64 pauseAfter = -1; // stop reading each body here until resume()
        QString tlsCert;      // PEM files: serve HTTPS with them
        QString tlsKey;
        QString tlsMax;       // the newest TLS version to agree to ("1.2"; empty: any)
        double clockOffset = 0; // seconds the receiver's clock is ahead of this machine's
    };

    explicit Receiver(const Options& options);
    Receiver();
    ~Receiver();

    // Starts it and waits until it listens; false with errorString() if not.
    bool start();
    QString errorString() const;

    quint16 port() const;
    // What the uploader's host setting is: 127.0.0.1:PORT plus the prefix.
    QString host() const;
    const Options& options() const;

    // Lets a body that stopped at pauseAfter go on (a "paused" event says
    // when one has).
    void resume();

    // The stored bytes of an object, or a null array when there is none.
    QByteArray object(const QString& name) const;
    // Every stored object's name, sorted.
    QStringList objectNames() const;

    // The events printed so far (each a JSON object with "event" naming it:
    // "request", "stored", "refused", "incomplete", "dropped", "paused",
    // "tls" with the version and cipher agreed, "tls_failed").
    QList<QJsonObject> events();
    // Those of one kind.
    QList<QJsonObject> events(const QString& kind);
    // Runs the event loop until `count` events of that kind have been seen.
    bool waitFor(const QString& kind, int count = 1, int timeoutMs = 20000);

private:
    Options options_;
    QTemporaryDir store_;
    QTemporaryDir config_; // the keys file, kept out of the store
    HostProcess process_;
    QString error_;
    quint16 port_ = 0;
    QByteArray pending_;
    QList<QJsonObject> events_;

    void readEvents();
};

#endif
