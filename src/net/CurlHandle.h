#pragma once

#include <curl/curl.h>

#include <memory>

namespace solvane {

// Owners of libcurl's C handles. Every handle the unit creates lives in one of
// these, so an exception between creation and clean-up cannot leak it.
struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFreeDeleter {
  void operator()(char* text) const { curl_free(text); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlTextPtr = std::unique_ptr<char, CurlFreeDeleter>;

// A new easy handle; libcurl's global state is set up once, on first use, in a
// thread-safe way. Throws NetError when libcurl cannot give a handle.
CurlEasyPtr NewCurlEasy();

// A new multi handle, same set-up and failure as above.
CurlMultiPtr NewCurlMulti();

// A new URL handle, same set-up and failure as above.
CurlUrlPtr NewCurlUrl();

// The run's one share: every easy handle of the process draws its TLS
// sessions and DNS answers from it. Connections are not shared this way
// (libcurl's shared connection cache is not safe across threads); they are
// kept with their easy handles in the ConnectionPool. Made on first use,
// never cleaned up (other threads may still hold handles at exit); its lock
// callbacks make it safe from any thread.
CURLSH* RunShare();

} // namespace solvane
