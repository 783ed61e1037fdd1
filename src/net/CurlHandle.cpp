/*
 * Sets libcurl up once and hands out its handles, turning a null handle into a NetError. RunShare
 * and the NewCurl functions all pass through EnsureGlobalInit first, so callers need no set-up
 * call of their own.
 */
#include "net/CurlHandle.h"

#include "net/NetError.h"
#include "net/WinInetError.h"

#include <array>
#include <mutex>

namespace solvane {

namespace {

// When the set-up throws, call_once leaves the flag unset, so the next caller tries again instead
// of going on without libcurl.
void EnsureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never cleaned up: other threads may still hold handles at exit.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw NetError(ERROR_INTERNET_INTERNAL_ERROR, QStringLiteral("libcurl could not be initialised"));
  });
}

// One lock per kind of shared data, so that a DNS look-up never waits for
// the connection cache.
std::array<std::mutex, CURL_LOCK_DATA_LAST>& ShareLocks() {
  static std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  return locks;
}

// The kind of data picks the mutex. The requested access is ignored, so readers of the same kind
// also exclude each other.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { ShareLocks()[data].lock(); }
void UnlockShare(CURL*, curl_lock_data data, void*) { ShareLocks()[data].unlock(); }

} // namespace

CURLSH* RunShare() {
  // The static's initialiser runs on one thread while others wait, so the share is seen only after
  // its lock callbacks are in place.
  static CURLSH* const share = [] {
    EnsureGlobalInit();
    CURLSH* made = curl_share_init();
    if (made == nullptr) throw NetError(ERROR_INTERNET_OUT_OF_HANDLES, QStringLiteral("libcurl gave no share handle"));
    curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &LockShare);
    curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return made;
  }();
  return share;
}

CurlEasyPtr NewCurlEasy() {
  EnsureGlobalInit();
  CurlEasyPtr handle(curl_easy_init());
  if (!handle) throw NetError(ERROR_INTERNET_OUT_OF_HANDLES, QStringLiteral("libcurl gave no easy handle"));
  return handle;
}

CurlMultiPtr NewCurlMulti() {
  EnsureGlobalInit();
  CurlMultiPtr handle(curl_multi_init());
  if (!handle) throw NetError(ERROR_INTERNET_OUT_OF_HANDLES, QStringLiteral("libcurl gave no multi handle"));
  return handle;
}

CurlUrlPtr NewCurlUrl() {
  EnsureGlobalInit();
  CurlUrlPtr url(curl_url());
  if (!url) throw NetError(ERROR_INTERNET_OUT_OF_HANDLES, QStringLiteral("libcurl gave no URL handle"));
  return url;
}

} // namespace solvane
