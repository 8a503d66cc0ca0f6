#pragma once
// The platform's standard colours that the views name besides the Theme: orange for warnings and
// pauses, green for running states, red for recording, and white. Light and dark values, stronger
// under Increase Contrast.
#include "Theme.h"

namespace StandardColors {

inline constexpr DynamicColor orange{0xFF9500, 0xFF9F0A, 1.0, 1.0, 0xC93400, 0xFFB340, std::nullopt, false};
inline constexpr DynamicColor green{0x34C759, 0x30D158, 1.0, 1.0, 0x248A3D, 0x30DB5B, std::nullopt, false};
inline constexpr DynamicColor red{0xFF3B30, 0xFF453A, 1.0, 1.0, 0xD70015, 0xFF6961, std::nullopt, false};
inline constexpr DynamicColor white = DynamicColor::fixed(0xFFFFFF);

} // namespace StandardColors
