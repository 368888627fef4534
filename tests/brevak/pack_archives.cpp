// Packs folders into one archive of archives through a control, in a
// process of its own that limits its descriptors first:
//   pack_archives ZIP DESCRIPTORS FOLDER...
// Each FOLDER, none of them optional, becomes the entry NAME.zip, NAME
// being its last part. While the call runs, no more than DESCRIPTORS
// descriptors can be opened beside those open before it (RLIMIT_NOFILE).
// Prints "result true|false", "error N" (a BrevakControl::Error) and
// "path PATH"; exits 0 once the call has returned, 2 on bad usage, 77 when
// the limit can't be set.
#include "brevak/brevak.h"
#include "brevak/brevakcontrol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The lowest descriptor number free now: the limit counts from there, as
// those below it are taken (and those above it that are open stay so).
int lowestFree()
{
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const int left = args.size() >= 4 ? args[2].toInt(&ok) : -1;
    if (!ok || left < 0)
        return 2;
    QList<BrevakFolder> folders;
    for (const QString& path : args.mid(3)) {
        BrevakFolder folder;
        folder.folder = path;
        folder.entryName = QFileInfo(path).fileName() + ".zip";
        folders << folder;
    }
    BrevakControl control;
    Brevak brevak;
    rlimit before;
    if (::getrlimit(RLIMIT_NOFILE, &before) != 0)
        return 77;
    rlimit limited = before;
    limited.rlim_cur = rlim_t(lowestFree() + left);
    if (::setrlimit(RLIMIT_NOFILE, &limited) != 0)
        return 77;
    const bool result = brevak.ZipDirArchives(folders, args[1], "", &control);
    ::setrlimit(RLIMIT_NOFILE, &before);
    std::printf("result %s\nerror %d\npath %s\n", result ? "true" : "false", int(control.error()),
                control.errorPath().toUtf8().constData());
    return 0;
}
