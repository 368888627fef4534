#include "logupload/crypto/sha1.h"
#include "logupload/signing.h"

#include <benchmark/benchmark.h>

#include <openssl/sha.h>

#include <vector>

namespace {

void OurSha1(const unsigned char* data, int len, unsigned char* digest)
{
    Sha1Context ctx;
    Sha1Init(&ctx);
    Sha1Update(&ctx, data, len);
    Sha1Final(&ctx, digest);
}

void OpenSslSha1(const unsigned char* data, int len, unsigned char* digest)
{
    SHA1(data, static_cast<size_t>(len), digest);
}

// One whole digest per iteration, so that small sizes show the padding and
// set-up cost along with the compression.
template <void (*Digest)(const unsigned char*, int, unsigned char*)>
void BM_Sha1(benchmark::State& state)
{
    const std::vector<unsigned char> data(static_cast<size_t>(state.range(0)), 0x5a);
    unsigned char digest[20];
    for (auto _ : state) {
        Digest(data.data(), static_cast<int>(data.size()), digest);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_MakeAuthorization(benchmark::State& state)
{
    const std::string date = "Tue, 05 Mar 2019 08:09:07 GMT";
    for (auto _ : state) {
        std::string value = MakeAuthorization("PUT", date, "client/2019-03-05/log_upload.zip",
                                              "LTAI4Fexamplekeyid", "an-access-key-secret-of-30-bytes");
        benchmark::DoNotOptimize(value);
    }
}

} // namespace

BENCHMARK_TEMPLATE(BM_Sha1, OurSha1)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Sha1, OpenSslSha1)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_MakeAuthorization);

BENCHMARK_MAIN();
