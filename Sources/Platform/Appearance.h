#pragma once
// The appearances a window can be drawn in, in the platform's own vocabulary. The desktop reports one
// of the first four; `other` stands for an appearance that is none of them.

namespace platform {

enum class Appearance {
    aqua,                 // light
    darkAqua,             // dark
    highContrastAqua,     // light, increased contrast
    highContrastDarkAqua, // dark, increased contrast
    other,
};

} // namespace platform
