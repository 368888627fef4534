#ifndef TESTS_FAULTS_PROCESSLIMITS_H
#define TESTS_FAULTS_PROCESSLIMITS_H

#include <string>

// Limits on the calling process, set by limited_packer just before it packs
// so that they bind the packing alone: each sets the soft limit only, and
// liftLimits() gives back what they took once it is done (a sanitizer's
// leak check at exit starts a thread, for one). Each returns false with
// errno set when the system does not allow it; `what` then names the step
// that failed.

// At most `more` threads may start from now on (RLIMIT_NPROC). Root is
// never held to that limit, so as root the process becomes a user of its
// own, one that runs nothing else, keeping only the capabilities that let
// it read and write what root's tests made (and neither CAP_SYS_RESOURCE
// nor CAP_SYS_ADMIN, which would lift the limit). As any other user, only
// `more` = 0 can be made exact.
bool allowThreads(unsigned long long more, std::string* what);

// The address space may grow by `bytes` beyond what is mapped now
// (RLIMIT_AS).
bool limitAddressSpace(unsigned long long bytes, std::string* what);

// At most `count` descriptors, that is none numbered `count` or above
// (RLIMIT_NOFILE).
bool limitDescriptors(unsigned long long count, std::string* what);

void liftLimits();

#endif
