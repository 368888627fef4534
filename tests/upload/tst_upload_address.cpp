// Where the signed PUT goes. For every host form and object name, either the
// capture server receives the request with exactly the request target that
// the signature covers (checked by the server with its own HMAC), at the
// named host and port, or UploadFile refuses it from inside the call and
// nothing is connected to anywhere. Run in a network namespace of its own
// (in_own_network.sh), the server also listens on ports 80 and 443 of
// loopback, where Qt sends a request whose port it could not parse.
// Cost: one Python server, about 70 small uploads or refusals, under 2 s.
#include "captureserver.h"
#include "uploadsession.h"

#include "common/testdatadir.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QtTest>

namespace {

QString WithPort(QString text, quint16 port)
{
    return text.replace(QStringLiteral("%1"), QString::number(port));
}

}

class UploadAddressTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void refusalsConnectedNowhere();
    void sentExactlyAsSigned_data();
    void sentExactlyAsSigned();

private:
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<CaptureServer> server_;
    QByteArray archive_;
    // The refusing uploaders, kept alive until the check that nothing was
    // connected to, so that anything one of them started would get there.
    std::vector<std::unique_ptr<UploadSession>> refused_;
};

void UploadAddressTest::initTestCase()
{
    data_.reset(new TestDataDir);
    QVERIFY(data_->isValid());
    archive_ = randomBytes(4096, 15);
    data_->writeFile(QStringLiteral("log_upload.zip"), archive_);
    QStringList watched;
    if (qEnvironmentVariableIsSet("LOGUPLOAD_TEST_OWN_NETWORK"))
        watched << "--also-port" << "80" << "--also-port" << "443";
    else
        qWarning("not in a network namespace of its own: ports 80 and 443 are not watched");
    server_.reset(new CaptureServer(watched));
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

void UploadAddressTest::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("host"); // %1: the capture server's port
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("code");
    const QString name = QStringLiteral("h/obj.zip");
    const QString here = QStringLiteral("127.0.0.1:%1");

    // Qt would drop these ports and connect to port 80.
    QTest::newRow("port out of range") << "127.0.0.1:99999" << name << 3;
    QTest::newRow("port followed by a letter") << "127.0.0.1:%1x" << name << 3;
    QTest::newRow("negative port") << "127.0.0.1:-1" << name << 3;
    QTest::newRow("port zero") << "127.0.0.1:0" << name << 3;
    QTest::newRow("colon without a port") << "127.0.0.1:" << name << 3;
    QTest::newRow("port followed by a space and more") << "127.0.0.1:%1 x" << name << 3;
    QTest::newRow("space before the port") << "127.0.0.1 :%1" << name << 3;
    QTest::newRow("tab in the path") << "127.0.0.1:%1/a\tb" << name << 3;
    // Each control character inside the setting (C0, DEL, two of C1).
    QList<char16_t> controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls << c;
    for (const char16_t c : controls << 0x7f << 0x85 << 0x9f) {
        const QString named = QStringLiteral("U+%1").arg(int(c), 4, 16, QLatin1Char('0'));
        QTest::newRow(qPrintable(named + " in the name")) << "127.0." + QString(QChar(c)) + "0.1:%1" << name << 3;
        QTest::newRow(qPrintable(named + " before the port")) << "127.0.0.1:" + QString(QChar(c)) + "%1" << name << 3;
        QTest::newRow(qPrintable(named + " in the path")) << "127.0.0.1:%1/a" + QString(QChar(c)) + "b" << name << 3;
    }
    // Qt would move the object name into the query or the fragment.
    QTest::newRow("query") << "127.0.0.1:%1?x=1" << name << 3;
    QTest::newRow("fragment") << "127.0.0.1:%1#frag" << name << 3;
    QTest::newRow("query after a path") << "127.0.0.1:%1/p?x=1" << name << 3;
    // Qt would look up "ftp" or "http" as a host name.
    QTest::newRow("another scheme") << "ftp://127.0.0.1:%1" << name << 301;
    QTest::newRow("file scheme") << "file:///etc/passwd" << name << 301;
    QTest::newRow("mistyped scheme") << "http//127.0.0.1:%1" << name << 3;
    QTest::newRow("empty host") << "" << name << 3;
    QTest::newRow("scheme alone") << "http://" << name << 3;
    QTest::newRow("port alone") << ":%1" << name << 3;
    QTest::newRow("user information alone") << "someone@" << name << 3;
    QTest::newRow("IPv6 without brackets") << "::1" << name << 3;
    QTest::newRow("unclosed bracket") << "[::1:%1" << name << 3;
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:%1" << name << 3;
    QTest::newRow("IPv6 with a zone") << "[fe80::1%25lo]:%1" << name << 3;
    QTest::newRow("character no host name has") << "127.0.0.1!:%1" << name << 3;
    // Qt and the resolver would read these as 127.0.0.1 (or as another
    // address): an IPv4 address is taken in dotted decimal only.
    QTest::newRow("octal part") << "0177.0.0.1:%1" << name << 3;
    QTest::newRow("leading zero") << "127.0.0.01:%1" << name << 3;
    QTest::newRow("hexadecimal part") << "0x7f.0.0.1:%1" << name << 3;
    QTest::newRow("hexadecimal last part") << "127.0.0.0x1:%1" << name << 3;
    QTest::newRow("one hexadecimal number") << "0x7f000001:%1" << name << 3;
    QTest::newRow("one decimal number") << "2130706433:%1" << name << 3;
    QTest::newRow("two parts") << "127.1:%1" << name << 3;
    QTest::newRow("three parts") << "127.0.1:%1" << name << 3;
    QTest::newRow("five parts") << "127.0.0.0.1:%1" << name << 3;
    QTest::newRow("part over 255") << "127.0.0.256:%1" << name << 3;
    QTest::newRow("address with a trailing dot") << "127.0.0.1.:%1" << name << 3;
    QTest::newRow("name ending in a number") << "upload.123:%1" << name << 3;
    QTest::newRow("full-width digits") << QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1:%1")
                                       << name << 3;
    QTest::newRow("ideographic full stops")
        << QString::fromUtf8("127\xe3\x80\x82" "0\xe3\x80\x82" "0\xe3\x80\x82" "1:%1") << name << 3;
    if (qEnvironmentVariableIsSet("LOGUPLOAD_TEST_OWN_NETWORK")) {
        // Misread, these would go off the machine: only where nothing can.
        QTest::newRow("octal address elsewhere") << "0127.0.0.1:%1" << name << 3;   // 87.0.0.1
        QTest::newRow("octal private address") << "010.0.0.1:%1" << name << 3;     // 8.0.0.1
        QTest::newRow("zero-padded parts") << "192.168.001.010:%1" << name << 3;    // 192.168.1.8
        QTest::newRow("empty password, all-digit host") << "upload.test:@8080" << name << 3; // 0.0.31.144:80
    }
    // Qt would resolve or shorten these paths.
    QTest::newRow("dot segments in the path") << "127.0.0.1:%1/a/../b" << name << 3;
    QTest::newRow("escaped dot segments in the path") << "127.0.0.1:%1/%2E%2E/x" << name << 3;
    QTest::newRow("path starting with //") << "127.0.0.1:%1//p" << name << 3;
    QTest::newRow("broken escape in the path") << "127.0.0.1:%1/p%zz" << name << 3;
    // Qt drops a segment of a dot and one more character from the request
    // line when more of the path follows it, whatever the object name.
    QTest::newRow("dot pair in the path") << "127.0.0.1:%1/p/.q" << name << 3;
    QTest::newRow("dot pair inside the path") << "127.0.0.1:%1/p/._/r" << name << 3;
    // The bucket itself, or a path Qt would resolve to another one.
    QTest::newRow("empty object name") << here << "" << 302;
    QTest::newRow("parent segment") << here << "a/../b.zip" << 302;
    QTest::newRow("current segment first") << here << "./c.zip" << 302;
    QTest::newRow("current segment inside") << here << "a/./b.zip" << 302;
    QTest::newRow("current segment last") << here << "a/." << 302;
    QTest::newRow("parent alone") << here << ".." << 302;
    QTest::newRow("current alone") << here << "." << 302;
    QTest::newRow("leading slash without a path prefix") << here << "/leading.zip" << 302;
    QTest::newRow("climbing out of the path prefix") << "127.0.0.1:%1/prefix" << "../escape.zip" << 302;
    // Qt would send these as a//c.zip and the like, another object than
    // the one signed.
    QTest::newRow("dot pair segment") << here << "a/.b/c.zip" << 302;
    QTest::newRow("dot pair segment in logs") << here << "logs/.x/y.zip" << 302;
    QTest::newRow("dot and underscore") << here << "a/._/c" << 302;
    QTest::newRow("dot and a digit") << here << "a/.1/c.zip" << 302;
    QTest::newRow("dot and a non-ASCII letter") << here << QString::fromUtf8("a/.\xc3\xa9/c.zip") << 302;
    QTest::newRow("dot and a space") << here << "a/. /c.zip" << 302;
    QTest::newRow("dot pair first, under a path prefix") << "127.0.0.1:%1/prefix" << ".b/c.zip" << 302;
}

void UploadAddressTest::refusedBeforeAnythingIsSent()
{
    QFETCH(QString, host);
    QFETCH(QString, object);
    QFETCH(int, code);
    refused_.emplace_back(new UploadSession);
    const UploadSession& session = *refused_.back();
    session.uploader()->SetUploadParams(CaptureServer::keyId(), CaptureServer::secret(),
                                        WithPort(host, server_->port()));

    session.uploader()->UploadFile(object);

    // Signalled from inside the call, before any network manager exists
    // that could have connected anywhere.
    QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(code), "logUpload:false"}));
    QVERIFY(!session.uploader()->networkManager);
    QVERIFY(!session.uploader()->currentReply);
}

void UploadAddressTest::refusalsConnectedNowhere()
{
    // Time for anything the refusals might have started to arrive.
    QTest::qWait(300);
    QStringList connected;
    for (const QJsonObject& event : server_->events(QStringLiteral("connected")))
        connected << QString::number(event.value("port").toInt());
    QVERIFY2(connected.isEmpty(), qPrintable("connected to ports " + connected.join(", ")));
    refused_.clear();

    // Each listener does record a connection: the check above can fail.
    QList<int> ports = server_->alsoPorts();
    ports.prepend(server_->port());
    for (const int port : ports) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY2(probe.waitForConnected(5000), qPrintable(probe.errorString()));
    }
    QTRY_COMPARE(server_->events(QStringLiteral("connected")).size(), ports.size());
}

void UploadAddressTest::sentExactlyAsSigned_data()
{
    QTest::addColumn<QString>("host");       // %1: the capture server's port
    QTest::addColumn<QString>("hostHeader"); // as sent
    QTest::addColumn<QString>("prefix");     // the path in front of the object's
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("encoded");    // the object name in the request target
    const QString here = QStringLiteral("127.0.0.1:%1");
    const QString name = QStringLiteral("h/obj.zip");

    // The host forms.
    QTest::newRow("address and port") << here << here << "" << name << name;
    QTest::newRow("http://") << "http://127.0.0.1:%1" << here << "" << name << name;
    QTest::newRow("HTTP:// in capitals") << "HTTP://127.0.0.1:%1" << here << "" << name << name;
    QTest::newRow("host name") << "localhost:%1" << "localhost:%1" << "" << name << name;
    QTest::newRow("IPv6 in brackets") << "[::1]:%1" << "[::1]:%1" << "" << name << name;
    QTest::newRow("path prefix") << "127.0.0.1:%1/prefix" << here << "/prefix" << name << name;
    QTest::newRow("deeper path prefix") << "127.0.0.1:%1/storage/v1" << here << "/storage/v1" << name << name;
    QTest::newRow("path prefix with an escape") << "127.0.0.1:%1/a%20b" << here << "/a%20b" << name << name;
    QTest::newRow("path prefix with non-ASCII")
        << QString::fromUtf8("127.0.0.1:%1/日志") << here << "/%E6%97%A5%E5%BF%97" << name << name;
    QTest::newRow("path prefix with a trailing slash") << "127.0.0.1:%1/prefix/" << here << "/prefix" << name << name;
    // QUrl decodes an escape of a letter, digit or "-._~" and writes the
    // others' hex digits in capitals: the same path to the server.
    QTest::newRow("path prefix with an escaped letter") << "127.0.0.1:%1/%41b%7e" << here << "/Ab~" << name << name;
    QTest::newRow("path prefix with a lower-case escape") << "127.0.0.1:%1/a%2fb" << here << "/a%2Fb" << name << name;
    QTest::newRow("dot pair first in the path prefix") << "127.0.0.1:%1/.q" << here << "/.q" << name << name;
    QTest::newRow("trailing slash alone") << "127.0.0.1:%1/" << here << "" << name << name;
    QTest::newRow("user and password, not sent") << "someone:hunter2@127.0.0.1:%1" << here << "" << name << name;
    QTest::newRow("trailing space") << "127.0.0.1:%1 " << here << "" << name << name;
    QTest::newRow("whitespace around") << " \t127.0.0.1:%1\n" << here << "" << name << name;
    QTest::newRow("CR LF after it") << "127.0.0.1:%1\r\n" << here << "" << name << name;

    // The object names, as the request target must carry them.
    QTest::newRow("folder") << here << here << "" << "a/b.zip" << "a/b.zip";
    QTest::newRow("spaces") << here << here << "" << "my logs/day one.zip" << "my%20logs/day%20one.zip";
    QTest::newRow("plus") << here << here << "" << "a+b.zip" << "a%2Bb.zip";
    QTest::newRow("percent") << here << here << "" << "100%.zip" << "100%25.zip";
    QTest::newRow("percent escape") << here << here << "" << "100%25.zip" << "100%2525.zip";
    QTest::newRow("CJK") << here << here << "" << QString::fromUtf8("日志/报告.zip")
                         << "%E6%97%A5%E5%BF%97/%E6%8A%A5%E5%91%8A.zip";
    QTest::newRow("tilde and star") << here << here << "" << "a~b*c.zip" << "a~b%2Ac.zip";
    QTest::newRow("question mark") << here << here << "" << "x?acl" << "x%3Facl";
    QTest::newRow("hash") << here << here << "" << "a#b.zip" << "a%23b.zip";
    QTest::newRow("semicolon, equals, ampersand") << here << here << "" << "a;b=c&d.zip" << "a%3Bb%3Dc%26d.zip";
    QTest::newRow("quotes") << here << here << "" << "it's \"q\".zip" << "it%27s%20%22q%22.zip";
    QTest::newRow("NFC") << here << here << "" << QString::fromUtf8("caf\xc3\xa9.zip") << "caf%C3%A9.zip";
    QTest::newRow("NFD") << here << here << "" << QString::fromUtf8("cafe\xcc\x81.zip") << "cafe%CC%81.zip";
    QTest::newRow("emoji") << here << here << "" << QString::fromUtf8("\xf0\x9f\x98\x80.zip") << "%F0%9F%98%80.zip";
    QTest::newRow("brackets") << here << here << "" << "a[1].zip" << "a%5B1%5D.zip";
    QTest::newRow("colon and at") << here << here << "" << "a:b@c.zip" << "a%3Ab%40c.zip";
    QTest::newRow("backslash") << here << here << "" << "a\\b.zip" << "a%5Cb.zip";
    QTest::newRow("trailing slash") << here << here << "" << "dir/" << "dir/";
    QTest::newRow("double slash") << here << here << "" << "a//b.zip" << "a//b.zip";
    QTest::newRow("three dots") << here << here << "" << ".../x.zip" << ".../x.zip";
    QTest::newRow("dot files") << here << here << "" << ".hidden/.x" << ".hidden/.x";
    // Qt keeps a dot pair that is the path's first segment, or that only
    // slashes follow, and one whose second character stays escaped.
    QTest::newRow("dot pair first") << here << here << "" << ".b/c.zip" << ".b/c.zip";
    QTest::newRow("dot pair last") << here << here << "" << "a/.b" << "a/.b";
    QTest::newRow("dot pair and a trailing slash") << here << here << "" << "a/.b/" << "a/.b/";
    QTest::newRow("dot and an escaped mark") << here << here << "" << "a/.!/c.zip" << "a/.%21/c.zip";
    QTest::newRow("dot and an emoji") << here << here << "" << QString::fromUtf8("a/.\xf0\x9f\x98\x80/c.zip")
                                      << "a/.%F0%9F%98%80/c.zip";
    QTest::newRow("leading slash under a path prefix")
        << "127.0.0.1:%1/prefix" << here << "/prefix" << "/leading.zip" << "/leading.zip";
}

void UploadAddressTest::sentExactlyAsSigned()
{
    QFETCH(QString, host);
    QFETCH(QString, hostHeader);
    QFETCH(QString, prefix);
    QFETCH(QString, object);
    QFETCH(QString, encoded);
    if (host.contains(QLatin1String("::1")) && !server_->listensOnIpv6())
        QSKIP("no ::1 on this machine");
    const int before = server_->events(QStringLiteral("request")).size();
    UploadSession session;
    session.uploader()->SetUploadParams(CaptureServer::keyId(), CaptureServer::secret(),
                                        WithPort(host, server_->port()));

    session.uploader()->UploadFile(object);
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    // Printed before the answer went out, but the pipe may bring it later.
    QTRY_COMPARE(server_->events(QStringLiteral("request")).size(), before + 1);
    const QList<QJsonObject> requests = server_->events(QStringLiteral("request"));
    const QJsonObject request = requests.last();
    QCOMPARE(request.value("port").toInt(), int(server_->port()));
    QCOMPARE(request.value("line").toString(), "PUT " + prefix + "/" + encoded + " HTTP/1.1");
    QCOMPARE(request.value("host").toString(), WithPort(hostHeader, server_->port()));
    QCOMPARE(request.value("signed_prefix").toString(), prefix);
    QCOMPARE(request.value("signed_name").toString(), object);
    QCOMPARE(request.value("size").toInt(), archive_.size());
    QCOMPARE(request.value("md5").toString(),
             QString::fromLatin1(QCryptographicHash::hash(archive_, QCryptographicHash::Md5).toHex()));
    const QString head = request.value("head").toString();
    QVERIFY2(!head.contains("someone") && !head.contains("hunter2") && !head.contains("Basic"), qPrintable(head));
}

QTEST_GUILESS_MAIN(UploadAddressTest)
#include "tst_upload_address.moc"
