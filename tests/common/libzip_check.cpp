// Reads a zip archive with libzip and its consistency check, as a third
// strict reader beside Info-ZIP's unzip and 7-Zip (zipcheck.py runs it).
//
//   libzip_check ARCHIVE [--list]
//
// The check compares every local header with its central directory entry and
// the end records with the central directory; then every entry is read to
// its end, which makes libzip check its CRC. With --list, one line per entry:
// the host system of "made by" (3 is Unix), the external attributes' upper
// half as an octal mode, the uncompressed size and the raw name.
// Exits 0 when the archive is whole, 1 with the reason on stderr otherwise.
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failed(const char* archive, const char* what, zip_error_t* error)
{
    std::fprintf(stderr, "libzip: %s: %s: %s\n", archive, what, zip_error_strerror(error));
    return 1;
}

// Empty when the entry reads to its end with the right CRC, else why not.
std::string readToEnd(zip_t* zip, zip_uint64_t index, std::vector<char>* buffer)
{
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (!file)
        return zip_error_strerror(zip_get_error(zip));
    zip_int64_t n;
    while ((n = zip_fread(file, buffer->data(), buffer->size())) > 0) {
    }
    const std::string why = n < 0 ? zip_error_strerror(zip_file_get_error(file)) : std::string();
    const int closed = zip_fclose(file);
    if (why.empty() && closed != 0) {
        zip_error_t error;
        zip_error_init_with_code(&error, closed);
        return zip_error_strerror(&error);
    }
    return why;
}

}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--list") != 0)) {
        std::fprintf(stderr, "usage: libzip_check ARCHIVE [--list]\n");
        return 2;
    }
    const char* archive = argv[1];
    const bool list = argc == 3;
    int code = 0;
    zip_t* zip = zip_open(archive, ZIP_CHECKCONS | ZIP_RDONLY, &code);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        return failed(archive, "open", &error);
    }
    std::vector<char> buffer(1 << 20);
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t st;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        const char* name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name || zip_stat_index(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0
            || zip_file_get_external_attributes(zip, zip_uint64_t(i), 0, &system, &attributes) != 0)
            return failed(archive, "entry header", zip_get_error(zip));
        const std::string why = readToEnd(zip, zip_uint64_t(i), &buffer);
        if (!why.empty()) {
            std::fprintf(stderr, "libzip: %s: entry %lld (%s): %s\n", archive,
                         static_cast<long long>(i), name, why.c_str());
            return 1;
        }
        if (list)
            std::printf("%u %o %llu %s\n", unsigned(system), unsigned(attributes >> 16),
                        static_cast<unsigned long long>(st.size), name);
    }
    if (zip_close(zip) != 0)
        return failed(archive, "close", zip_get_error(zip));
    return 0;
}
