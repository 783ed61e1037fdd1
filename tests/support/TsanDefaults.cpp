// ThreadSanitizer settings of every test executable; other builds never
// call these hooks.

// QThread::wait() blocks on a futex inside the uninstrumented Qt library, so
// ThreadSanitizer misses that the finished thread's last wakeAll() on QThread's
// own wait condition came before the destructor. Only that frame is excused;
// races in our code through Qt's locks are made visible by util/HostLock.h instead.
extern "C" const char* __tsan_default_suppressions() { return "race:QWaitCondition::~QWaitCondition\n"; }

// QProcess (nginx, openssl) forks this multi-threaded process and execs at once.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
