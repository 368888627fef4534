// Brevak::ZipDir over folder trees built from the input: files and folders
// with arbitrary names (any bytes Linux allows) and contents, and symbolic
// links, which must be neither followed nor packed. At most one file of a
// tree is large enough to be deflated in several pieces: the input's bytes
// repeated with a twist, or noise, whose pieces end their streams in every
// way the join meets. Each archive is read
// back by Info-ZIP's unzip, 7-Zip and libzip's consistency check, and by
// Python's zipfile (rawzip.py --serve, one process for the whole run),
// which compares it with the tree byte for byte.
#include <brevak/brevak.h>
#include <brevak/deflatejob.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string workDir;
FILE* toChecker = nullptr;
FILE* fromChecker = nullptr;

void removeTree(const std::string& path)
{
    nftw(path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

void startChecker()
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // Only the ends dup'ed above may stay open here: a write end of its
        // own stdin left in the checker would keep it from ever seeing EOF,
        // and it would outlive the fuzzer.
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        execl(TEST_PYTHON, TEST_PYTHON, RAWZIP_PY, "--serve", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChecker = fdopen(in[1], "w");
    fromChecker = fdopen(out[0], "r");
}

// A name Linux accepts for one path component.
std::string componentName(FuzzedDataProvider& input)
{
    std::string name;
    for (char c : input.ConsumeRandomLengthString(40))
        if (c != '/' && c != '\0')
            name += c;
    if (name.empty() || name == "." || name == "..")
        name = "n" + name;
    return name;
}

bool writeFile(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (::write(fd, content.data(), content.size()) != ssize_t(content.size()))
        std::abort();
    ::close(fd);
    return true;
}

// One to two pieces and a bit: the seed repeated, each copy changed by its
// number so that it compresses but not to nothing, or noise from the seed.
std::string largeContent(FuzzedDataProvider& input)
{
    const std::size_t size = deflateChunkSize + input.ConsumeIntegralInRange<std::size_t>(0, deflateChunkSize + 4096);
    const bool noise = input.ConsumeBool();
    std::string seed = input.ConsumeRandomLengthString(3000);
    if (seed.empty())
        seed = "x";
    std::string content(size, '\0');
    std::uint64_t x = std::hash<std::string>()(seed) | 1;
    for (std::size_t i = 0; i < size; ++i) {
        if (noise) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            content[i] = char(x >> 56);
        } else {
            content[i] = char(seed[i % seed.size()] + char(i / seed.size()));
        }
    }
    return content;
}

void buildTree(FuzzedDataProvider& input, const std::string& root)
{
    std::vector<std::string> folders{root};
    bool madeLarge = false;
    for (int item = 0; item < 48 && input.remaining_bytes() > 0; ++item) {
        const std::string path = folders.back() + "/" + componentName(input);
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
        case 1:
            writeFile(path, input.ConsumeRandomLengthString(3000));
            break;
        case 5:
            if (!madeLarge)
                madeLarge = writeFile(path, largeContent(input));
            break;
        case 2:
            if (::mkdir(path.c_str(), 0755) == 0)
                folders.push_back(path);
            break;
        case 3:
            if (folders.size() > 1)
                folders.pop_back();
            break;
        default: {
            // Into the tree, out of it, or nowhere.
            static const char* const targets[] = {".", "..", "/etc", "/etc/hostname", "missing"};
            ::symlink(targets[input.ConsumeIntegralInRange(0, 4)], path.c_str());
        }
        }
    }
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char base[] = "/tmp/fuzz_zipdir.XXXXXX";
    if (!mkdtemp(base))
        std::abort();
    workDir = base;
    std::atexit([] { removeTree(workDir); });
    setenv("LIBZIP_CHECK", LIBZIP_CHECK, 0);
    startChecker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string folder = workDir + "/log";
    const std::string zip = workDir + "/log.zip";
    removeTree(folder);
    ::unlink(zip.c_str());
    if (::mkdir(folder.c_str(), 0755) != 0)
        std::abort();
    buildTree(input, folder);

    Brevak brevak;
    const QString none = QStringLiteral("");
    if (!brevak.ZipDir(QString::fromStdString(folder), QString::fromStdString(zip), none, none, none)) {
        std::fprintf(stderr, "ZipDir failed on a readable tree\n");
        std::abort();
    }
    std::fprintf(toChecker, "%s\t%s\n", zip.c_str(), folder.c_str());
    std::fflush(toChecker);
    char answer[4096];
    // libFuzzer's timeout alarm can interrupt the wait for the answer.
    while (!std::fgets(answer, sizeof answer, fromChecker)) {
        if (errno == EINTR && !std::feof(fromChecker)) {
            std::clearerr(fromChecker);
            continue;
        }
        std::fprintf(stderr, "the zip reader stopped\n");
        std::abort();
    }
    if (std::string(answer) != "ok\n") {
        std::fprintf(stderr, "archive differs from the tree: %s", answer);
        std::abort();
    }
    return 0;
}
