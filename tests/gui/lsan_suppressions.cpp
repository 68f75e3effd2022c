// fontconfig keeps a few allocations of its caches until the process ends; they are not
// ours to free. The sanitizer runtime asks for this list at start.
#include "base/sanitizer.h"

#if defined(LC_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
