// Packs one folder, for a test that kills it on the way or packs in a time
// zone of its choice:
//   pack_folder FOLDER ZIP
#include "brevak/brevak.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    return Brevak().ZipDir(args[1], args[2], "", "", "") ? 0 : 1;
}
