// The leak check's defaults for programs that use the platform layer, in
// sanitizer builds: what the display libraries that SDL loads keep until
// the process ends is left out of the check, by library (system libraries
// only), without the list printed at exit. The sanitizer takes these from
// the program itself, not from a shared library it loads, so this file is
// compiled into every program that links the platform layer in this tree.
#if defined(__SANITIZE_ADDRESS__)
#define KELP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELP_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef KELP_ADDRESS_SANITIZER
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:_dri.so\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n";
}
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
#endif
