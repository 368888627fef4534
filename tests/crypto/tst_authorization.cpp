#include "logupload/signing.h"

#include <QtTest>

// Authorization values against known answers. Each expected signature was
// computed outside this code base, over the string to sign written out as
//   printf 'PUT\n\n\n%s\n/kpl-logs/%s' "$DATE" "$OBJECT"
// by the tool named beside the vector.
class TestAuthorization : public QObject {
    Q_OBJECT

private slots:
    void matchesKnownAnswers_data();
    void matchesKnownAnswers();
};

namespace {
const QByteArray kDate = "Tue, 05 Mar 2019 08:09:07 GMT";
}

void TestAuthorization::matchesKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("objectName");
    QTest::addColumn<QByteArray>("accessKeyId");
    QTest::addColumn<QByteArray>("accessKeySecret");
    QTest::addColumn<QByteArray>("expected");

    // ... | openssl dgst -sha1 -hmac secret -binary | base64
    QTest::newRow("a/b.zip") << QByteArray("a/b.zip") << QByteArray("LTAIkeyid") << QByteArray("secret")
                             << QByteArray("OSS LTAIkeyid:ZJE6oH8PBFge0YNm66W88k7FD7w=");
    // ... | openssl dgst -sha1 -hmac secret -binary | base64 (OBJECT empty)
    QTest::newRow("empty object name") << QByteArray() << QByteArray("LTAIkeyid") << QByteArray("secret")
                                       << QByteArray("OSS LTAIkeyid:1W9s/p267NR+64VXEnxVkt7Vb04=");
    // Python: base64.b64encode(hmac.new(b"secret", ("PUT\n\n\n" + DATE +
    //   "\n/kpl-logs/日志/上传.zip").encode("utf-8"), hashlib.sha1).digest())
    QTest::newRow("non-ascii object name") << QByteArray(u8"日志/上传.zip") << QByteArray("LTAIkeyid")
                                           << QByteArray("secret")
                                           << QByteArray("OSS LTAIkeyid:4hJ3EPr1OoDUuabipe3nt5CbXSk=");
    // Same signature as the a/b.zip vector; only the prefix changes.
    QTest::newRow("empty key id") << QByteArray("a/b.zip") << QByteArray() << QByteArray("secret")
                                  << QByteArray("OSS :ZJE6oH8PBFge0YNm66W88k7FD7w=");
    // Python: base64.b64encode(hmac.new(b"", ..., hashlib.sha1).digest())
    QTest::newRow("empty secret") << QByteArray("a/b.zip") << QByteArray("LTAIkeyid") << QByteArray()
                                  << QByteArray("OSS LTAIkeyid:y6dyk8D4Gdw6S29utko0ECfhL9g=");
    // ... | openssl dgst -sha1 -hmac "$(printf '0123456789%.0s' {1..10})" -binary | base64
    QTest::newRow("100-byte secret") << QByteArray("a/b.zip") << QByteArray("LTAIkeyid")
                                     << QByteArray("0123456789").repeated(10)
                                     << QByteArray("OSS LTAIkeyid:4hMQEiDbtiT2z3ChvBTrdlGKTeI=");
}

void TestAuthorization::matchesKnownAnswers()
{
    QFETCH(QByteArray, objectName);
    QFETCH(QByteArray, accessKeyId);
    QFETCH(QByteArray, accessKeySecret);
    QFETCH(QByteArray, expected);

    const auto sign = [&] {
        return QByteArray::fromStdString(MakeAuthorization("PUT", kDate.toStdString(), objectName.toStdString(),
                                                           accessKeyId.toStdString(),
                                                           accessKeySecret.toStdString()));
    };
    const QByteArray value = sign();
    QCOMPARE(value, expected);
    // Nothing of one call carries into the next.
    QCOMPARE(sign(), value);

    const QByteArray signature = value.mid(value.indexOf(':') + 1);
    QCOMPARE(signature.size(), 28);
    QVERIFY(signature.endsWith('=') && !signature.endsWith("=="));
}

QTEST_APPLESS_MAIN(TestAuthorization)
#include "tst_authorization.moc"
