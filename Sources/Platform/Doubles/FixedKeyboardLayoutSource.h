#pragma once
// A keyboard layout source that answers with a layout given by the test, or none at all.
#include "KeyboardLayouts.h"

#include <memory>

namespace platform {

class FixedKeyboardLayoutSource : public KeyboardLayoutSource {
public:
    explicit FixedKeyboardLayoutSource(std::shared_ptr<const KeyLayout> layout = nullptr)
        : m_layout(std::move(layout)) {}
    std::shared_ptr<const KeyLayout> currentLayout() override { return m_layout; }
    void setLayout(std::shared_ptr<const KeyLayout> layout) { m_layout = std::move(layout); }

private:
    std::shared_ptr<const KeyLayout> m_layout;
};

} // namespace platform
