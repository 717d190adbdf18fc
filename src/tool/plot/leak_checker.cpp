// Font configuration and the driver loader, which `vesk plot` takes in
// through PLplot, keep their caches until the process ends: the leak
// checker of sanitizer builds is told so. Linked into the program itself,
// since a leak checker's hook is never pulled out of a static library.
#if defined(__SANITIZE_ADDRESS__)
#define VESK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VESK_ADDRESS_SANITIZER
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libltdl.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
