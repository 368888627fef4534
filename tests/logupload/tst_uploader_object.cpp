// The uploader object as the meta-object system and a host see it: its
// meta-objects, signal connections, settings and lifetime.
#include "logupload/logupload_imp.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class UploaderObjectTest : public QObject
{
    Q_OBJECT
private slots:
    void metaObjectNames();
    void metaMethods_data();
    void metaMethods();
    void metaObjectsHoldMethodsOnly();
    void metaCast_data();
    void metaCast();
    void connectsBySignatureAndByPointer();
    void trAndTrUtf8Agree();
    void freshUploaderState();
    void instancesAreIndependent();
    void settingsAreCopiesAndReplaced();
    void deletingEmitsNothing();
};

static std::unique_ptr<LogUpload> makeUploader()
{
    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    if (!uploader)
        qFatal("CreateInstance returned null");
    return uploader;
}

void UploaderObjectTest::metaObjectNames()
{
    auto uploader = makeUploader();
    const QMetaObject* mo = uploader->metaObject();
    QCOMPARE(mo->className(), "LogUploadImp");
    QCOMPARE(mo, &LogUploadImp::staticMetaObject);
    QCOMPARE(mo->superClass(), &LogUpload::staticMetaObject);
    QCOMPARE(mo->superClass()->className(), "LogUpload");
    QCOMPARE(mo->superClass()->superClass(), &QObject::staticMetaObject);
}

void UploaderObjectTest::metaMethods_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<int>("localIndex");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<int>("methodType");
    QTest::addColumn<QByteArrayList>("parameterNames");
    QTest::addColumn<QByteArrayList>("parameterTypes");

    QTest::newRow("logUpload") << QByteArray("LogUpload") << 0 << QByteArray("logUpload(bool)")
                               << int(QMetaMethod::Signal) << QByteArrayList{"success"}
                               << QByteArrayList{"bool"};
    QTest::newRow("logMessage") << QByteArray("LogUpload") << 1 << QByteArray("logMessage(QString)")
                                << int(QMetaMethod::Signal) << QByteArrayList{"message"}
                                << QByteArrayList{"QString"};
    QTest::newRow("OnHttpFinished") << QByteArray("LogUploadImp") << 0 << QByteArray("OnHttpFinished()")
                                    << int(QMetaMethod::Slot) << QByteArrayList{} << QByteArrayList{};
}

void UploaderObjectTest::metaMethods()
{
    QFETCH(QByteArray, className);
    QFETCH(int, localIndex);
    QFETCH(QByteArray, signature);
    QFETCH(int, methodType);
    QFETCH(QByteArrayList, parameterNames);
    QFETCH(QByteArrayList, parameterTypes);

    const QMetaObject* mo = className == "LogUpload" ? &LogUpload::staticMetaObject
                                                     : &LogUploadImp::staticMetaObject;
    const int index = mo->indexOfMethod(signature);
    QCOMPARE(index, mo->methodOffset() + localIndex);
    QMetaMethod m = mo->method(index);
    QCOMPARE(m.methodSignature(), signature);
    QCOMPARE(int(m.methodType()), methodType);
    QCOMPARE(m.access(), QMetaMethod::Public);
    QCOMPARE(m.parameterNames(), parameterNames);
    QCOMPARE(m.parameterTypes(), parameterTypes);
    QCOMPARE(m.typeName(), "void");
    QCOMPARE(m.tag(), "");
    QCOMPARE(m.revision(), 0);
    QCOMPARE(mo->methodOffset(), mo->superClass()->methodCount());
    QCOMPARE(mo->indexOfSignal(signature), methodType == QMetaMethod::Signal ? index : -1);
}

void UploaderObjectTest::metaObjectsHoldMethodsOnly()
{
    const QMetaObject* own[] = {&LogUpload::staticMetaObject, &LogUploadImp::staticMetaObject};
    const int ownMethods[] = {2, 1};
    for (int i = 0; i < 2; ++i) {
        const QMetaObject* mo = own[i];
        const QMetaObject* base = mo->superClass();
        QCOMPARE(mo->methodCount() - mo->methodOffset(), ownMethods[i]);
        QCOMPARE(mo->propertyCount(), base->propertyCount());
        QCOMPARE(mo->enumeratorCount(), base->enumeratorCount());
        QCOMPARE(mo->classInfoCount(), base->classInfoCount());
        QCOMPARE(mo->constructorCount(), 0);
    }
}

void UploaderObjectTest::metaCast_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("isSelf");
    QTest::newRow("LogUploadImp") << QByteArray("LogUploadImp") << true;
    QTest::newRow("LogUpload") << QByteArray("LogUpload") << true;
    QTest::newRow("QObject") << QByteArray("QObject") << true;
    QTest::newRow("unknown") << QByteArray("QTimer") << false;
}

void UploaderObjectTest::metaCast()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, isSelf);
    auto uploader = makeUploader();
    void* cast = uploader->qt_metacast(name.constData());
    QCOMPARE(cast, isSelf ? static_cast<void*>(uploader.get()) : nullptr);
    QCOMPARE(uploader->qt_metacast(nullptr), nullptr);
    QCOMPARE(qobject_cast<LogUpload*>(static_cast<QObject*>(uploader.get())), uploader.get());
}

void UploaderObjectTest::connectsBySignatureAndByPointer()
{
    auto uploader = makeUploader();
    QSignalSpy bySignatureUpload(uploader.get(), SIGNAL(logUpload(bool)));
    QSignalSpy bySignatureMessage(uploader.get(), SIGNAL(logMessage(QString)));
    QSignalSpy byPointerUpload(uploader.get(), &LogUpload::logUpload);
    QSignalSpy byPointerMessage(uploader.get(), &LogUpload::logMessage);
    QVERIFY(bySignatureUpload.isValid() && bySignatureMessage.isValid());
    QVERIFY(byPointerUpload.isValid() && byPointerMessage.isValid());

    emit uploader->logUpload(true);
    emit uploader->logMessage(QStringLiteral("上传文件失败"));
    for (QSignalSpy* spy : {&bySignatureUpload, &byPointerUpload}) {
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->at(0).at(0).toBool(), true);
    }
    for (QSignalSpy* spy : {&bySignatureMessage, &byPointerMessage}) {
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->at(0).at(0).toString(), QStringLiteral("上传文件失败"));
    }

    // The same signals reached through the meta-object by name.
    QVERIFY(QMetaObject::invokeMethod(uploader.get(), "logUpload", Q_ARG(bool, false)));
    QCOMPARE(byPointerUpload.count(), 2);
    QCOMPARE(byPointerUpload.at(1).at(0).toBool(), false);
}

void UploaderObjectTest::trAndTrUtf8Agree()
{
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    QCOMPARE(LogUpload::tr("file %n", "ctx", 3), LogUpload::trUtf8("file %n", "ctx", 3));
    QCOMPARE(LogUpload::tr("上传"), LogUpload::trUtf8("上传"));
QT_WARNING_POP
}

void UploaderObjectTest::freshUploaderState()
{
    auto uploader = makeUploader();
    auto* imp = dynamic_cast<LogUploadImp*>(uploader.get());
    QVERIFY(imp);
    QVERIFY(imp->accessKeyId.isNull());
    QVERIFY(imp->accessKeySecret.isNull());
    QVERIFY(imp->host.isNull());
    QCOMPARE(imp->archiveName, QStringLiteral("log_upload.zip"));
    QCOMPARE(imp->networkManager, nullptr);
    QCOMPARE(imp->currentReply, nullptr);
    QCOMPARE(imp->inactivityLimitMs, 60 * 1000);
    QCOMPARE(imp->parent(), nullptr);
    QVERIFY(imp->children().isEmpty());
}

void UploaderObjectTest::instancesAreIndependent()
{
    auto first = makeUploader();
    auto second = makeUploader();
    QVERIFY(first.get() != second.get());
    first->SetUploadParams(QStringLiteral("id"), QStringLiteral("secret"), QStringLiteral("host"));
    auto* other = static_cast<LogUploadImp*>(second.get());
    QVERIFY(other->accessKeyId.isNull());
    QVERIFY(other->accessKeySecret.isNull());
    QVERIFY(other->host.isNull());
}

void UploaderObjectTest::settingsAreCopiesAndReplaced()
{
    auto uploader = makeUploader();
    auto* imp = static_cast<LogUploadImp*>(uploader.get());
    QSignalSpy uploads(uploader.get(), &LogUpload::logUpload);
    QSignalSpy messages(uploader.get(), &LogUpload::logMessage);

    QString id = QStringLiteral("id-1");
    QString secret = QStringLiteral("secret-1");
    QString host = QStringLiteral("127.0.0.1:8080/prefix");
    uploader->SetUploadParams(id, secret, host);
    id.append('x');
    secret[0] = 'S';
    host.clear();
    QCOMPARE(imp->accessKeyId, QStringLiteral("id-1"));
    QCOMPARE(imp->accessKeySecret, QStringLiteral("secret-1"));
    QCOMPARE(imp->host, QStringLiteral("127.0.0.1:8080/prefix"));

    // Empty and null texts are stored as they are, and every call replaces all three.
    uploader->SetUploadParams(QString(""), QString(), QStringLiteral("h2"));
    QVERIFY(imp->accessKeyId.isEmpty() && !imp->accessKeyId.isNull());
    QVERIFY(imp->accessKeySecret.isNull());
    QCOMPARE(imp->host, QStringLiteral("h2"));
    QCOMPARE(uploads.count() + messages.count(), 0);
}

void UploaderObjectTest::deletingEmitsNothing()
{
    LogUpload* uploader = LogUpload::CreateInstance();
    QVERIFY(uploader);
    int emitted = 0;
    QObject receiver;
    QObject::connect(uploader, &LogUpload::logUpload, &receiver, [&] { ++emitted; });
    QObject::connect(uploader, &LogUpload::logMessage, &receiver, [&] { ++emitted; });
    QSignalSpy destroyed(uploader, &QObject::destroyed);
    delete uploader;
    QCOMPARE(destroyed.count(), 1);
    QCOMPARE(emitted, 0);
}

QTEST_GUILESS_MAIN(UploaderObjectTest)
#include "tst_uploader_object.moc"
