/* Linked into every program of a sanitized build. Under qemu-i386 the leak checker never finishes
   at exit, so a program run by the build itself (the table generator, the listing of tests)
   would hang there; leaks are therefore not checked unless ASAN_OPTIONS asks for it. Weak, so that
   a test program with options of its own defines the function again (and keeps detect_leaks=0). */
__attribute__((weak, visibility("default"), used)) const char* __asan_default_options(void) {
  return "detect_leaks=0";
}
