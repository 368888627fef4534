// Holds a file or folder open, as another program would, until its
// standard input ends:
//   hold_file PATH exclusive|writer|no-delete|delete-shared
// POSIX has no sharing modes: "writer" opens it for appending, the others
// for reading. Prints "held" once it holds it, or "failed ERRNO" and exits
// with 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const bool writer = std::strcmp(argv[2], "writer") == 0;
    const int fd = ::open(argv[1], writer ? O_WRONLY | O_APPEND : O_RDONLY);
    if (fd < 0) {
        std::printf("failed %d\n", errno);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    ::close(fd);
    return 0;
}
