// The memory bounds of the chat are measured as this process's resident size. The address
// sanitizer keeps freed memory in a quarantine of 256 MB by default, which would count as
// resident; a smaller one still catches a use after free of the short-lived texts here.
#include "base/sanitizer.h"

#if defined(LC_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
#endif
