#pragma once

#include "net/HttpConnection.h"

#include <QString>

#include <memory>

namespace solvane {

// The run's open connections, by server (scheme, host and port). A request
// takes one to its server (the one used last, else a new one) and gives it
// back once its answer arrived in full, so the next request to that server,
// for any file, worker or pass, goes over the same socket instead of opening
// one. A connection that failed or was cut is never given back. libcurl finds
// out itself when the server has closed an idle one and then connects anew.
// Any thread.
namespace ConnectionPool {

// Idle connections kept per server; the one idle longest goes first.
inline constexpr int kIdlePerServer = 12;

// An idle connection to the server of `url`, set to `options`, or a new one.
std::unique_ptr<HttpConnection> Take(const QString& url, const HttpOptions& options);
// Keeps `connection` for the next request to the server of `url`.
void Give(const QString& url, std::unique_ptr<HttpConnection> connection);
// Connections idle now (tests).
int IdleCount();

} // namespace ConnectionPool

} // namespace solvane
