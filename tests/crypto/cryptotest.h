#ifndef TESTS_CRYPTO_CRYPTOTEST_H
#define TESTS_CRYPTO_CRYPTOTEST_H

#include "logupload/crypto/sha1.h"

#include <QByteArray>
#include <QVector>

#include <random>

// Helpers shared by the digest and encoding tests.

// The bytes of data as the crypto functions take them.
const unsigned char* bytes(const QByteArray& data);

// len bytes as lower-case hex.
QByteArray hex(const unsigned char* data, int len);

using UpdateFunction = void (*)(Sha1Context*, const unsigned char*, int);

// Feeds data through update in pieces of the given sizes; whatever the sizes
// leave over goes in as one last piece.
void feedInPieces(Sha1Context* ctx, const QByteArray& data, const QVector<int>& pieces,
                  UpdateFunction update = Sha1Update);

// Random piece sizes (zero included) that add up to total.
QVector<int> randomPieces(std::mt19937& random, int total);

// SHA-1 of data by the code under test, as lower-case hex.
QByteArray sha1Hex(const QByteArray& data);

#endif
