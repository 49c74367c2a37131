// TESTMOD3: a module that needs a symbol no module defines, so that loading it fails.
#define TESTMOD_API __attribute__((visibility("default")))

extern "C" int kst_symbol_that_nothing_defines();

extern "C" TESTMOD_API int TestUnresolvedAnswer() {
  return kst_symbol_that_nothing_defines();
}
