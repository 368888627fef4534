#ifndef TESTS_COMMON_ADDRESSSANITIZER_H
#define TESTS_COMMON_ADDRESSSANITIZER_H

// UNDER_ADDRESS_SANITIZER: built with AddressSanitizer (GCC's or clang's),
// whose shadow memory and quarantine of freed blocks make address-space
// limits and resident-memory figures meaningless; the sanitizer build adds
// UndefinedBehaviorSanitizer to it.
#if defined(__SANITIZE_ADDRESS__)
#  define UNDER_ADDRESS_SANITIZER
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define UNDER_ADDRESS_SANITIZER
#  endif
#endif

#endif
