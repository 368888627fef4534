// Runs ZipLogs once under a fault that can only be set up for a whole
// process: a file-size limit, SIGKILL when a file being written reaches a
// size, a read-only mount of the data directory, a data directory on a small
// filesystem of its own (it runs full), root without its power to ignore
// permission bits, an action taken the moment the packer opens a given
// file for reading (truncate or delete a file), or limits on the threads
// it may start, the memory it may map and the descriptors it may open, set
// just before ZipLogs is called (processlimits.h). It can also pack
// contents of its own at a path of the data directory (a file bind-mounted
// over another that only it sees), and wait for a word from its caller
// before it packs, so that several of them pack one data directory at once.
//
//   limited_packer DATADIR [--fsize BYTES | --kill-at-size BYTES] [--readonly-mount]
//                  [--small-fs BYTES] [--drop-dac]
//                  [--when-open PATH --do truncate:FILE:SIZE|delete:FILE]
//                  [--workers N] [--threads-allowed N] [--memory-headroom BYTES]
//                  [--descriptors N] [--bind-over SOURCE:TARGET]... [--go-on-stdin]
//
// --go-on-stdin prints "ready" once everything is set up, and calls ZipLogs
// when a line (or the end) comes on stdin.
//
// --workers sets BREVAK_THREADS; --threads-allowed lets N more threads
// start; --memory-headroom lets the address space grow by BYTES; with
// --descriptors no descriptor numbered N or above can be opened.
//
// Prints one "message TEXT" line per logMessage and one "upload 0|1" line per
// logUpload (there should be none), then "result true|false"
// and, with --when-open, "acted" if the action was taken. Exits 0 once
// ZipLogs has returned, 77 with the reason on stderr when the fault can't be
// set up here, 2 on bad usage or when Qt's data directory is not DATADIR, 3
// when what was written on the small filesystem can't be copied back.
#include "common/addresssanitizer.h"
#include "common/openwatch.h"
#include "privatemounts.h"
#include "processlimits.h"

#include <logupload/logupload.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

[[noreturn]] void unavailable(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(77);
}

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr, "limited_packer: %s\n", why);
    std::exit(2);
}

void killNow(int)
{
    kill(getpid(), SIGKILL);
}

// Writes past `bytes` in any one file fail with EFBIG as they would on a full
// disk (SIGXFSZ ignored) or, with `kill`, end the process by SIGKILL at the
// very write that crosses the limit: a kill at a chosen point of the output.
void limitFileSize(const char* bytes, bool kill)
{
    std::signal(SIGXFSZ, kill ? killNow : SIG_IGN);
    const rlim_t limit = std::strtoull(bytes, nullptr, 10);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
        unavailable("setrlimit(RLIMIT_FSIZE)");
}

// Root passes every permission check through these two capabilities; without
// them a file's mode bits bind it as they bind anyone. Threads started later
// inherit the reduced set.
void dropDacOverride()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        unavailable("capget");
    const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective &= ~mask;
    data[0].permitted &= ~mask;
    data[0].inheritable &= ~mask;
    if (syscall(SYS_capset, &header, data) != 0)
        unavailable("capset");
}

// The action of --do: truncate:FILE:SIZE or delete:FILE.
bool act(const std::string& action)
{
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    std::string file = action.substr(colon + 1);
    if (verb == "truncate") {
        const size_t sizeAt = file.rfind(':');
        const off_t size = std::strtoll(file.c_str() + sizeAt + 1, nullptr, 10);
        file.resize(sizeAt);
        return ::truncate(file.c_str(), size) == 0;
    }
    return verb == "delete" && ::unlink(file.c_str()) == 0;
}

}

int main(int argc, char** argv)
{
    if (argc < 2)
        usage("no data directory given");
    const std::string dataDir = argv[1];
    std::string watchPath;
    std::string action;
    std::string what;
    bool smallFs = false;
    bool goOnStdin = false;
    const char* workers = nullptr;
    const char* threadsAllowed = nullptr;
    const char* memoryHeadroom = nullptr;
    const char* descriptors = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((opt == "--fsize" || opt == "--kill-at-size") && hasValue) {
            limitFileSize(argv[++i], opt == "--kill-at-size");
        } else if (opt == "--readonly-mount") {
            if (!mountReadOnly(dataDir, &what))
                unavailable(what);
        } else if (opt == "--small-fs" && hasValue) {
            if (!mountSmallFilesystem(dataDir, std::strtoull(argv[++i], nullptr, 10), &what))
                unavailable(what);
            smallFs = true;
        } else if (opt == "--bind-over" && hasValue) {
            const std::string pair = argv[++i];
            const size_t colon = pair.find(':');
            if (colon == std::string::npos)
                usage("--bind-over takes SOURCE:TARGET");
            if (!bindFileOver(pair.substr(0, colon), pair.substr(colon + 1), &what))
                unavailable(what);
        } else if (opt == "--go-on-stdin") {
            goOnStdin = true;
        } else if (opt == "--drop-dac") {
            dropDacOverride();
        } else if (opt == "--when-open" && hasValue) {
            watchPath = argv[++i];
        } else if (opt == "--do" && hasValue) {
            action = argv[++i];
        } else if (opt == "--workers" && hasValue) {
            workers = argv[++i];
        } else if (opt == "--threads-allowed" && hasValue) {
            threadsAllowed = argv[++i];
        } else if (opt == "--memory-headroom" && hasValue) {
            memoryHeadroom = argv[++i];
        } else if (opt == "--descriptors" && hasValue) {
            descriptors = argv[++i];
        } else {
            usage(("unknown option " + opt).c_str());
        }
    }
    if (watchPath.empty() != action.empty())
        usage("--when-open and --do go together");

    QCoreApplication app(argc, argv);
    // Qt's data directory ends in organization/application: take both from
    // DATADIR, so that the library lands where the test expects it.
    const QStringList names = QString::fromStdString(dataDir).split('/');
    if (names.size() < 3)
        usage("data directory too short");
    QCoreApplication::setOrganizationName(names.at(names.size() - 2));
    QCoreApplication::setApplicationName(names.last());
    if (QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString() != dataDir)
        usage("Qt's data directory is not the one given");

    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    // Printed without allocating (and unbuffered), so that it is printed
    // when the memory limit leaves no room for anything.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const QString failed = QString::fromUtf8("文件压缩失败");
    const QByteArray failedText = failed.toUtf8();
    QObject::connect(uploader.get(), &LogUpload::logMessage, [&](const QString& message) {
        std::printf("message %s\n", message == failed ? failedText.constData() : message.toUtf8().constData());
    });
    QObject::connect(uploader.get(), &LogUpload::logUpload,
                     [](bool success) { std::printf("upload %d\n", int(success)); });
    // Before the limits, which could leave stdin no room for its buffer.
    if (goOnStdin) {
        std::printf("ready\n");
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        }
    }
    std::unique_ptr<OpenWatch> watch;
    if (!watchPath.empty())
        watch.reset(new OpenWatch(watchPath, [action] { return act(action); }));
    if (workers)
        qputenv("BREVAK_THREADS", workers);
    if (threadsAllowed && !allowThreads(std::strtoull(threadsAllowed, nullptr, 10), &what))
        unavailable(what);
    if (descriptors && !limitDescriptors(std::strtoull(descriptors, nullptr, 10), &what))
        unavailable(what);
    if (memoryHeadroom) {
#ifdef UNDER_ADDRESS_SANITIZER
        errno = ENOTSUP;
        unavailable("an address space limit under AddressSanitizer, which maps terabytes of shadow");
#endif
        if (!limitAddressSpace(std::strtoull(memoryHeadroom, nullptr, 10), &what))
            unavailable(what);
    }
    const bool result = uploader->ZipLogs();
    liftLimits();
    const bool acted = watch && watch->acted();
    watch.reset();
    if (smallFs && !copyBackSmallFilesystem(dataDir, &what)) {
        std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
        return 3;
    }
    std::printf("result %s\n", result ? "true" : "false");
    if (acted)
        std::printf("acted\n");
    return 0;
}
