#pragma once
// Capture as the user sees it at a given time: off (not capturing), paused (capturing, but a pause runs)
// or running. The menu-bar icon, the menu, the panel and the Privacy tab all show it; AppModel answers it
// (AppModel::captureState).
enum class CaptureState { off, paused, running };
