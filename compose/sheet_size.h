// The page size every bundle page ends up on.
#pragma once

namespace compose {

// 210 x 297 mm in points.
inline constexpr double A4_WIDTH = 595.2755905511812;
inline constexpr double A4_HEIGHT = 841.8897637795277;

}  // namespace compose
