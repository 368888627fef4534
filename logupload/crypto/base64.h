#ifndef LOGUPLOAD_CRYPTO_BASE64_H
#define LOGUPLOAD_CRYPTO_BASE64_H

#include <string>

// Base64 encoding (RFC 4648): standard alphabet, "=" padding, no line breaks.

// Result codes of Base64Encode.
const int kBase64Ok = 0;
// The destination is smaller than the required size; *destSize now holds
// that size, terminating NUL included, and dest is untouched (may be null).
const int kBase64DestTooSmall = -16;
// srcLen is negative, or so large that the required size does not fit an
// int (above 1,610,612,733 bytes). Nothing is written: neither dest nor
// *destSize changes.
const int kBase64BadLength = -22;

// Encodes srcLen bytes of src into dest. On entry *destSize is the capacity
// of dest; on success it becomes the number of characters written (a NUL
// follows them, not counted). The required capacity is
// 4 * ceil(srcLen / 3) + 1; a null dest with too small a size is a size
// query. srcLen == 0 returns kBase64Ok at once and writes nothing at all.
int Base64Encode(unsigned char* dest, int* destSize, const unsigned char* src, int srcLen);

// The base64 text of len bytes; the empty string for null data, zero length
// or a length the encoder rejects.
std::string Base64String(const unsigned char* data, unsigned int len);

#endif
