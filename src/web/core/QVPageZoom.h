#pragma once
// Page zoom steps and their limits (text zoom is the same zoom).

namespace orvane::QVPageZoom {

inline constexpr double kStep = 1.1;
inline constexpr double kMax = 3.0;
inline constexpr double kMin = 0.3;

inline double bigger(double zoom) { return zoom * kStep < kMax ? zoom * kStep : kMax; }
inline double smaller(double zoom) { return zoom / kStep > kMin ? zoom / kStep : kMin; }
inline bool canMakeBigger(double zoom) { return zoom < 2.999; }
inline bool canMakeSmaller(double zoom) { return zoom > 0.301; }
inline bool isDefaultSize(double zoom) { return (zoom > 1.0 ? zoom - 1.0 : 1.0 - zoom) < 0.001; }

} // namespace orvane::QVPageZoom
