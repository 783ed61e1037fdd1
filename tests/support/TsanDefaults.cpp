// ThreadSanitizer settings of every test executable; other builds never
// call this hook.

// QProcess (nginx, openssl) forks this multi-threaded process and execs at once.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
