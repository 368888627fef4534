#ifndef LOGUPLOAD_RESULT_MAKING_H
#define LOGUPLOAD_RESULT_MAKING_H

#include "log_packing.h"
#include "loguploadresult.h"
#include "upload_refusal.h"

class QNetworkReply;

// The results that LogUploader hands out, each from what the library found.
LogUploadResult PackingResult(const LogPacking& packing);
LogUploadResult RefusalResult(UploadRefusal refusal);
// Of an upload that the network layer did not start.
LogUploadResult UnstartedResult();
// Of a finished upload; cancelled when the uploader's cancel() ended it.
LogUploadResult AnswerResult(const QNetworkReply& reply, bool cancelled);

#endif
