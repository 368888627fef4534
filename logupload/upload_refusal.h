#ifndef LOGUPLOAD_UPLOAD_REFUSAL_H
#define LOGUPLOAD_UPLOAD_REFUSAL_H

// Why an upload is refused before anything is sent or connected: it was
// asked for on a thread that does not own the uploader, the access key id
// would change the request's headers, the host setting does not name one
// server, port and path, the object name would reach the wire as another
// path than the one signed, or the bucket is not one the service can have.
enum class UploadRefusal {
    None,
    OtherThread,      // UploadFile called on a thread other than the uploader's
    ControlInAccessKeyId, // a control character in the access key id
    OtherScheme,      // a scheme other than http:// or https://
    SpaceOrControl,   // whitespace or a control character inside the host
    QueryOrFragment,  // "?" or "#" in the host
    BadHostName,      // no name, IPv4 address or bracketed IPv6 address
    BadPort,          // not a number from 1 to 65535, or something after it
    BadPathPrefix,    // a bad %-escape, or a path the network layer rewrites
    EmptyObjectName,  // the request would address the bucket itself
    RewrittenObjectName, // "." or ".." segments, ".b"-like segments, or "/" first with no path prefix
    BadBucket,        // not a name the service gives buckets (see IsValidBucketName)
};

// The QNetworkReply::NetworkError code that the refusal is reported with.
int RefusalErrorCode(UploadRefusal refusal);

#endif
