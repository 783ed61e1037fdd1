#pragma once

// nginx directives that give the connections to one server uneven speeds,
// chosen by the client's port: four in ten (ports ending in 0 to 3) get
// 1 MiB/s, the others 8 MiB/s. bench/download and bench/install use the same
// rule. The map belongs in the http block, the limit where the files are.
namespace solvane::test {

inline constexpr const char* kUnevenRateMap = "map $remote_port $rate { \"~[0-3]$\" 1m; default 8m; }";
inline constexpr const char* kUnevenRateLimit = "limit_rate $rate;";

} // namespace solvane::test
