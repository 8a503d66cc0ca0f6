#include "PlatformLogging.h"

namespace platform {

// Critical as the least severity shown: debug, info and warning messages stay off until a rule turns
// them on.
Q_LOGGING_CATEGORY(pasteboardLog, "corvane.pasteboard", QtCriticalMsg)
Q_LOGGING_CATEGORY(hotKeysLog, "corvane.hotkeys", QtCriticalMsg)
Q_LOGGING_CATEGORY(workspaceLog, "corvane.workspace", QtCriticalMsg)
Q_LOGGING_CATEGORY(displayLog, "corvane.display", QtCriticalMsg)
Q_LOGGING_CATEGORY(keychainLog, "corvane.keychain", QtCriticalMsg)
Q_LOGGING_CATEGORY(accessibilityLog, "corvane.accessibility", QtCriticalMsg)
Q_LOGGING_CATEGORY(instanceLog, "corvane.instance", QtCriticalMsg)

} // namespace platform
