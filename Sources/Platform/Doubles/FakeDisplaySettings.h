/*
 * Holds four plain values behind the display settings interface and passes each setter through one
 * helper, which stores the value and then signals. Installed as the shared instance, its signal
 * also reaches the listeners of the process-wide events object.
 */
#pragma once
// Display settings a test sets by hand. Each setter reports a change only when the value changes.
#include "DisplaySettings.h"

namespace platform {

class FakeDisplaySettings : public DisplaySettings {
    Q_OBJECT
public:
    using DisplaySettings::DisplaySettings;

    Appearance systemAppearance() const override { return m_appearance; }
    bool increaseContrast() const override { return m_increaseContrast; }
    bool reduceTransparency() const override { return m_reduceTransparency; }
    bool reduceMotion() const override { return m_reduceMotion; }

    void setSystemAppearance(Appearance value) { assign(m_appearance, value); }
    void setIncreaseContrast(bool value) { assign(m_increaseContrast, value); }
    void setReduceTransparency(bool value) { assign(m_reduceTransparency, value); }
    void setReduceMotion(bool value) { assign(m_reduceMotion, value); }

private:
    template <typename T>
    void assign(T& field, T value)
    {
        if (field == value)
            return;
        // The value is stored before the signal goes out, so a slot that reads the settings back
        // sees the new one. Setting false over the initial false stops above and emits nothing.
        field = value;
        emit changed();
    }

    Appearance m_appearance = Appearance::aqua;
    bool m_increaseContrast = false;
    bool m_reduceTransparency = false;
    bool m_reduceMotion = false;
};

} // namespace platform
