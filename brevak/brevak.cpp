#include "brevak.h"

Brevak::Brevak() = default;

Brevak::~Brevak() = default;

bool Brevak::ZipDir(const QString&, const QString&, const QString&, const QString&, const QString&)
{
    return false;
}

bool Brevak::ZipFiles(const QStringList&, const QStringList&, const QString&, const QString&,
                      const QString&, const QString&, const QString&)
{
    return false;
}
