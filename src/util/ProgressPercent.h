#pragma once

#include <QtGlobal>

namespace solvane {

// How far `position` is along a bar of length `maximum`, in whole percent
// from 0 to 100 (rounded down). Exact over the whole range of both values:
// sizes near the 64-bit limit do not overflow. A bar without length reads 0.
int ProgressPercent(qint64 position, qint64 maximum);

} // namespace solvane
