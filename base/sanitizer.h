// Whether this build runs under AddressSanitizer: gcc says so with a macro, clang through
// __has_feature. Code that tunes the sanitizer's run-time (its options, leak suppressions)
// tests LC_ADDRESS_SANITIZER.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define LC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LC_ADDRESS_SANITIZER 1
#endif
#endif
