#include "net/CurlHandle.h"

#include "net/NetError.h"
#include "net/WinInetError.h"

#include <mutex>

namespace solvane {

namespace {

void EnsureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never cleaned up: other threads may still hold handles at exit.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw NetError(ERROR_INTERNET_INTERNAL_ERROR, QStringLiteral("libcurl could not be initialised"));
  });
}

} // namespace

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
