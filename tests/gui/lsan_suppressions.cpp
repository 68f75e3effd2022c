// fontconfig keeps a few allocations of its caches until the process ends; they are not
// ours to free. The sanitizer runtime asks for this list at start.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
