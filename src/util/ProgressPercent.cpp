#include "util/ProgressPercent.h"

namespace solvane {

int ProgressPercent(qint64 position, qint64 maximum) {
  if (maximum <= 0 || position <= 0) return 0;
  if (position >= maximum) return 100;
  // position * 100 needs up to 71 bits.
  return static_cast<int>(static_cast<__int128>(position) * 100 / maximum);
}

} // namespace solvane
