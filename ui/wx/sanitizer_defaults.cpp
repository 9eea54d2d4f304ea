// What LeakSanitizer leaves alone in a sanitizing build of the windowed program: the system's
// libraries behind the toolkit (the font, message-bus and object libraries and WebKit's script engine),
// which keep caches for the process's life; never code of ours. Without the sanitizer nothing
// calls this.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libjavascriptcoregtk-4.0.so\n";
}
