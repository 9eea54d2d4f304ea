// What the sanitizers do differently in a sanitizing build of the program; without the sanitizers
// nothing calls these.
//
// LeakSanitizer leaves alone the system's libraries behind the toolkit (the font, message-bus and
// object libraries and WebKit's script engine), which keep caches for the process's life; never
// code of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libjavascriptcoregtk-4.0.so\n";
}

// The toolkit comes with the windows module, loaded at run time, so its libraries' thread-local
// storage is the C library's dynamic kind. AddressSanitizer's own record of those blocks (kept by
// intercepting __tls_get_addr) does not match this C library's and crashes the leak check at the
// exit; without it the blocks are found as the heap blocks they are, from the threads' own storage.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
