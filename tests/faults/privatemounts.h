#ifndef TESTS_FAULTS_PRIVATEMOUNTS_H
#define TESTS_FAULTS_PRIVATEMOUNTS_H

#include <string>

// Mounts that only the calling process sees (a mount namespace of its own),
// for limited_packer. Each returns false with errno set when the system does
// not allow it (no CAP_SYS_ADMIN, as in many containers); `what` then names
// the step that failed.

// `dir` becomes a read-only bind mount of itself.
bool mountReadOnly(const std::string& dir, std::string* what);

// `dir` moves onto a tmpfs of `bytes` bytes: its folders are bind-mounted
// into it, so they are read where they are, and its files are copied in.
// copyBackSmallFilesystem() then makes the real folder's files what the
// tmpfs holds at its top, so that the caller sees what was written.
bool mountSmallFilesystem(const std::string& dir, unsigned long long bytes, std::string* what);
bool copyBackSmallFilesystem(const std::string& dir, std::string* what);

// The file `target` shows what the file `source` holds: a bind mount over
// it, so that this process packs other contents than any other does, at
// the same path, in the same data directory.
bool bindFileOver(const std::string& source, const std::string& target, std::string* what);

#endif
