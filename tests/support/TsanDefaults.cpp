// ThreadSanitizer settings of every test executable; other builds never
// call this hook.

// QProcess (nginx, openssl) forks this multi-threaded process and execs at once.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }

// Races reported inside code built without ThreadSanitizer, whose own
// synchronisation it cannot see:
// - glibc's tzset frees and copies its zone name on every call, under a lock
//   of its own; Qt calls it before each local-time conversion, so two threads
//   stamping times at once look like a race;
// - the test server's library (cpp-httplib) initialises its statics on first
//   use, and the compiled-in fast path of that check is invisible, so its
//   pool's threads answering the first requests together look like a race.
extern "C" const char* __tsan_default_suppressions() {
  return "race:tzset_internal\n"
         "race:libcpp-httplib.so\n";
}
