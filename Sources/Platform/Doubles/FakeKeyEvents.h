#pragma once
// Keystrokes recorded instead of sent.
#include "KeyCodes.h"
#include "KeyEvents.h"

#include <QHash>
#include <QList>

namespace platform {

class FakeKeyEvents : public KeyEvents {
public:
    struct Keystroke {
        std::uint16_t keyCode = 0;
        std::uint32_t modifiers = 0;
        friend bool operator==(const Keystroke&, const Keystroke&) = default;
    };

    QList<Keystroke> posted;
    // The application each Command-V was sent for, in turn.
    QList<RunningApplication> commandVTargets;
    // The applications the clipboard was offered to as PRIMARY, in turn.
    QList<RunningApplication> primaryOffers;
    bool succeeds = true;
    // How each application pastes, by bundle identifier; Ctrl+V for any other.
    QHash<QString, PasteKey> pasteKeys;

    bool postKeystroke(std::uint16_t keyCode, std::uint32_t carbonModifiers) override
    {
        posted.append({keyCode, carbonModifiers});
        return succeeds;
    }

    PasteKey pasteKey(const RunningApplication& app) override
    {
        return pasteKeys.value(app.bundleIdentifier.value_or(QString()), PasteKey::controlV);
    }

    // Recorded as the keystroke Command with the key.
    bool postCommandV(std::uint16_t keyCode, const RunningApplication& target) override
    {
        commandVTargets.append(target);
        return postKeystroke(keyCode, CarbonModifier::command);
    }

    bool offerAsPrimary(const RunningApplication& app) override
    {
        primaryOffers.append(app);
        return succeeds;
    }
};

} // namespace platform
