#pragma once

#include <QString>

namespace solvane {

// The proxy libcurl goes through for `url`, as the environment sets it
// (see ProxySettings), or the empty text when none applies: no proxy is set
// for the scheme, or no_proxy/NO_PROXY names the host ("*", the host itself,
// or a domain it lies in, with or without a leading dot).
QString ProxyFor(const QString& url);

} // namespace solvane
