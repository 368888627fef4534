#include "logupload_imp.h"

void LogUploadImp::UploadFile(const QString& objectName)
{
    Q_UNUSED(objectName);
}

void LogUploadImp::OnHttpFinished()
{
}
