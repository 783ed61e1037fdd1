#pragma once

#include <QReadWriteLock>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace solvane {

// ThreadSanitizer sees only synchronisation that runs through instrumented
// code or pthread calls. Qt's QReadWriteLock and QMutex wait on futexes
// inside the (uninstrumented) Qt library, so in a ThreadSanitizer build every
// access they order would look like a race (threads are util/Worker's for the
// same reason). These calls tell it
// about such an order; elsewhere they compile to nothing.
inline void TsanAcquire(const void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(address));
#else
  (void)address;
#endif
}
inline void TsanRelease(const void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(address));
#else
  (void)address;
#endif
}

// The host's Lock held for reading or writing for the guard's lifetime. Take
// the lock through these so that ThreadSanitizer builds see what it orders.
class HostReadLock {
public:
  explicit HostReadLock(QReadWriteLock& lock) : lock_(lock) {
    lock_.lockForRead();
    TsanAcquire(&lock_);
  }
  ~HostReadLock() {
    TsanRelease(&lock_);
    lock_.unlock();
  }
  HostReadLock(const HostReadLock&) = delete;
  HostReadLock& operator=(const HostReadLock&) = delete;

private:
  QReadWriteLock& lock_;
};

class HostWriteLock {
public:
  explicit HostWriteLock(QReadWriteLock& lock) : lock_(lock) {
    lock_.lockForWrite();
    TsanAcquire(&lock_);
  }
  ~HostWriteLock() {
    TsanRelease(&lock_);
    lock_.unlock();
  }
  HostWriteLock(const HostWriteLock&) = delete;
  HostWriteLock& operator=(const HostWriteLock&) = delete;

private:
  QReadWriteLock& lock_;
};

} // namespace solvane
