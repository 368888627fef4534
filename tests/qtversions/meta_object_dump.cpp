// Prints what a host can learn of the uploader through the meta-object
// system, one fact a line, so that the Qt 5 and the Qt 6 build of the
// library can be compared as text. Built against the public header and the
// shared library only, as a host is.
#include <logupload/logupload.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QTextStream>

#include <memory>

namespace {

// Names for QMetaMethod's MethodType and Access values, in their order.
const char* const kMethodKinds[] = {"method", "signal", "slot", "constructor"};
const char* const kAccess[] = {"private", "protected", "public"};

// The class's own part of its meta-object: what it adds to its base.
void DumpOwn(QTextStream& out, const QMetaObject& mo)
{
    const QMetaObject* base = mo.superClass();
    out << "class " << mo.className() << " base " << (base ? base->className() : "none") << "\n";
    out << "  own methods " << mo.methodCount() - mo.methodOffset() << ", properties "
        << mo.propertyCount() - mo.propertyOffset() << ", enumerators " << mo.enumeratorCount() - mo.enumeratorOffset()
        << ", class infos " << mo.classInfoCount() - mo.classInfoOffset() << ", constructors "
        << mo.constructorCount() << "\n";
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        out << "  " << i - mo.methodOffset() << " " << kMethodKinds[m.methodType()] << " " << kAccess[m.access()] << " "
            << m.typeName() << " " << m.methodSignature() << " names(" << m.parameterNames().join(',') << ") tag("
            << m.tag() << ") revision " << m.revision() << " found by signature "
            << (mo.indexOfMethod(m.methodSignature()) == i ? "yes" : "no") << "\n";
    }
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    if (!uploader)
        return 1;
    DumpOwn(out, LogUpload::staticMetaObject);
    DumpOwn(out, *uploader->metaObject());
    out << "base of the factory object's meta-object is LogUpload::staticMetaObject: "
        << (uploader->metaObject()->superClass() == &LogUpload::staticMetaObject ? "yes" : "no") << "\n";
    for (const char* name : {"LogUploadImp", "LogUpload", "QObject", "QTimer"})
        out << "qt_metacast(" << name << ") " << (uploader->qt_metacast(name) == uploader.get() ? "self" : "null")
            << "\n";
    out << "qt_metacast(null) " << (uploader->qt_metacast(nullptr) ? "not null" : "null") << "\n";
    out << "sizeof(LogUpload) " << sizeof(LogUpload) << "\n";
    return 0;
}
