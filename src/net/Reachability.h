#pragma once

#include <QString>

namespace solvane {

// The servers a request of this run has reached, by scheme, host and port.
// A transfer checks connectivity only for a server not known reachable:
// once at the start, and again after a failure to reach it, so that a
// reachable server costs no connect-only round trip per file. Any thread.
namespace Reachability {

bool Known(const QString& url);
void Reached(const QString& url);
void Lost(const QString& url);

} // namespace Reachability

} // namespace solvane
