#pragma once
// One logging category per platform facility. They say why a read came back empty, a grab failed or a
// connection could not be made, never what was read: no clipboard content, window titles or search
// texts. All are off by default; turn one on with QT_LOGGING_RULES, for example
// QT_LOGGING_RULES="corvane.pasteboard.debug=true".
#include <QLoggingCategory>

namespace platform {

Q_DECLARE_LOGGING_CATEGORY(pasteboardLog) // "corvane.pasteboard": the X11 clipboard
Q_DECLARE_LOGGING_CATEGORY(hotKeysLog)    // "corvane.hotkeys": key grabs and the keyboard layout
Q_DECLARE_LOGGING_CATEGORY(workspaceLog)  // "corvane.workspace": the front application
Q_DECLARE_LOGGING_CATEGORY(displayLog)    // "corvane.display": the compositing manager
Q_DECLARE_LOGGING_CATEGORY(keychainLog)   // "corvane.keychain": the Secret Service
Q_DECLARE_LOGGING_CATEGORY(accessibilityLog) // "corvane.accessibility": the trust check (XTEST)
Q_DECLARE_LOGGING_CATEGORY(instanceLog)   // "corvane.instance": one running instance, reopen requests

} // namespace platform
