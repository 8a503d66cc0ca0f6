/*
 * Replaces the global hot key with the next acceptable key press, keeping the old one unregistered
 * in the meantime. start() unregisters it and installs a key monitor, which hands presses as
 * RecordedKey values to handleKey(); that cancels, refuses with a hint and goes on listening, or
 * stores the combination and stops. Every way out must leave a hot key registered: stop(true)
 * brings back the stored one, while stop(false) is for callers that see to it themselves. The
 * control keeps no recording state of its own and redraws from ShortcutRecording whenever
 * changed() arrives.
 */
#include "ShortcutRecorder.h"

#include "ButtonStyles.h"
#include "Components.h"
#include "Dot.h"
#include "KeyCodes.h"
#include "ProgramAccessibility.h"
#include "StandardColors.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>

// Key presses

namespace {

// The positions of the modifier keys: right Command to Function.
bool isModifierPosition(std::uint32_t carbonKeyCode)
{
    // Escape, 53 or 0x35, lies just below this range, so it still reaches the cancel test in
    // handleKey().
    return carbonKeyCode >= 0x36 && carbonKeyCode <= 0x3F;
}

// Points to the recording in progress without owning it; stop() and the destructor clear it so
// that it never dangles.
ShortcutRecording* activeRecording = nullptr;

} // namespace

RecordedKey RecordedKey::fromEvent(const QKeyEvent& event)
{
    const KeyCombo combo = KeyCombo::fromEvent(event);
    RecordedKey key;
    key.keyCode = combo.keyCode;
    key.modifiers = combo.modifiers;
    // Either sign is enough: the key as Qt names it, or its position on the keyboard.
    key.modifierOnly = platform::isModifierKey(event.key()) || isModifierPosition(combo.keyCode);
    key.autoRepeat = event.isAutoRepeat();
    return key;
}

// Recording

ShortcutRecording::ShortcutRecording(AppModel& model, QObject* parent) : QObject(parent), m_model(model) {}

ShortcutRecording::~ShortcutRecording()
{
    if (m_recording) {
        // The hot key is registered again, but no changed() goes out from an object that is being
        // destroyed.
        QSignalBlocker quiet(this);
        stop(true);
    }
    if (activeRecording == this)
        activeRecording = nullptr;
}

ShortcutRecording* ShortcutRecording::active()
{
    return activeRecording;
}

void ShortcutRecording::start()
{
    if (m_recording)
        return;
    if (activeRecording && activeRecording != this)
        activeRecording->stop(false); // this one suspends the hot key again at once
    m_model.shortcuts().unregister();
    m_recording = true;
    m_hint.reset();
    // Every press is taken where it first arrives, so it is handled once and reaches no widget; every
    // shortcut override is accepted, so that no keyboard shortcut of the program takes a press first.
    m_monitor = std::make_unique<LocalKeyMonitor>(
        LocalKeyMonitor::keyPress | LocalKeyMonitor::shortcutOverride, LocalKeyMonitor::windows | LocalKeyMonitor::widgets,
        [this](QEvent& event, QObject*) {
            if (event.type() == QEvent::KeyPress)
                handleKey(RecordedKey::fromEvent(static_cast<const QKeyEvent&>(event)));
            else
                event.accept();
            return true;
        });
    // Set before the signal, so that a listener calling active() already finds this recording.
    activeRecording = this;
    emit changed();
}

void ShortcutRecording::stop(bool reregister)
{
    // A repeated stop does nothing, so the hot key is not registered a second time and no further
    // changed() is sent.
    if (!m_recording)
        return;
    m_monitor.reset();
    m_recording = false;
    if (activeRecording == this)
        activeRecording = nullptr;
    if (reregister)
        m_model.resumeShortcut();
    emit changed();
}

void ShortcutRecording::toggle()
{
    if (m_recording)
        stop(true);
    else
        start();
}

void ShortcutRecording::reset()
{
    m_model.setShortcut(KeyCombo::defaultCombo());
}

void ShortcutRecording::handleKey(const RecordedKey& key)
{
    // Typing Shift-Command-V sends a press for each modifier before the one for V; only the last
    // is judged.
    if (!m_recording || key.modifierOnly || key.autoRepeat)
        return;
    // Tested before the modifiers, so Escape cancels whatever is held with it and can never become
    // the hot key.
    if (key.keyCode == escapeKeyCode) {
        stop(true);
        return;
    }
    const KeyCombo combo = key.combo();
    std::optional<QString> refusal;
    // Shift alone is 0x200, and 0x200 & 0x1900 is 0, so it is refused; Option, 0x800, passes. The
    // next test compares the whole mask, so only Command by itself counts there: Shift-Command is
    // 0x300, which lets the default Shift-Command-V through.
    if ((combo.modifiers & requiredModifiers) == 0) {
        refusal = includeModifierHint;
    } else if (combo.modifiers == commandOnly) {
        // By the character the key types on the current layout, not by its position.
        const std::optional<QString> character =
            KeyboardLayout::character(static_cast<std::uint16_t>(combo.keyCode), commandOnly);
        // A key that types no character gives an empty string, which matches none of the three and
        // is accepted.
        const QString lower = character.value_or(QString()).toLower();
        if (lower == u"c" || lower == u"v" || lower == u"x")
            refusal = reservedHint;
    }
    if (refusal) {
        // Recording goes on after a refusal. The same refusal twice in a row sends no second
        // signal, so the hint is not announced again.
        if (m_hint != refusal) {
            m_hint = refusal;
            emit changed();
        }
        return;
    }
    m_hint.reset();
    // Stored and registered before the stop, so the control shows the new combination when
    // changed() arrives. Passing true to stop() would register it a second time.
    m_model.setShortcut(combo);
    stop(false);
}

bool ShortcutRecording::showsReset() const
{
    return !m_recording && m_model.shortcut() != KeyCombo::defaultCombo();
}

QString ShortcutRecording::buttonTitle(const std::optional<QString>& idleTitle) const
{
    if (m_recording)
        return recordingTitle;
    return idleTitle ? *idleTitle : m_model.shortcut().display();
}

QString ShortcutRecording::accessibleLabel() const
{
    if (m_recording)
        return recordingAccessibleLabel;
    return QStringLiteral("Shortcut ") + m_model.shortcut().display() + QStringLiteral(". Change");
}

// Control

namespace {

constexpr int minimumButtonWidth = 100;

} // namespace

ShortcutRecorder::ShortcutRecorder(AppModel& model, std::optional<QString> idleTitle, QWidget* parent)
    : QWidget(parent), m_recording(std::make_unique<ShortcutRecording>(model)), m_idleTitle(std::move(idleTitle)),
      m_hint(new ThemedLabel(QString(), StandardColors::orange, 12, QFont::Normal, this)),
      m_button(new StyledButton(QuietButtonStyle{}, QString(), this)), m_dot(new Dot(StandardColors::red)),
      m_reset(new StyledButton(GhostButtonStyle{Theme::secondaryText}, QString(), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_hint);
    layout->addWidget(m_button);
    layout->addWidget(m_reset);

    // The dot sits before the title, the two centred in the button.
    QHBoxLayout* content = m_button->contentLayout();
    content->insertStretch(0, 1);
    content->insertWidget(1, m_dot);
    content->addStretch(1);
    content->setSpacing(6);
    if (!m_idleTitle) {
        // The label's frame is at least 100 pixels; the face adds its padding, the shadow its room.
        const ButtonMetrics metrics = buttonMetrics(m_button->buttonStyle());
        const QMargins shadow = metrics.shadow ? metrics.shadow->extent() : QMargins();
        // With a padding of 12 and a shadow reaching 3 pixels to each side, the minimum would be
        // 100 + 24 + 6 = 130.
        m_button->setMinimumWidth(minimumButtonWidth + 2 * qRound(metrics.horizontalPadding) + shadow.left() +
                                  shadow.right());
    }
    connect(m_button, &QAbstractButton::clicked, m_recording.get(), &ShortcutRecording::toggle);

    m_reset->setSymbol(QStringLiteral("arrow.uturn.backward"));
    m_reset->setToolTip(ShortcutRecording::resetHelp);
    m_reset->setAccessibleName(ShortcutRecording::resetAccessibleLabel);
    connect(m_reset, &QAbstractButton::clicked, m_recording.get(), &ShortcutRecording::reset);

    connect(m_recording.get(), &ShortcutRecording::changed, this, &ShortcutRecorder::refresh);
    // Covers changes that involve no recording here, such as a reset or a new hot key set
    // elsewhere in the program.
    connect(&model, &AppModel::shortcutChanged, this, &ShortcutRecorder::refresh);
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Stopped while the model is still there and the control still whole.
    if (m_recording->isRecording())
        m_recording->stop(true);
}

void ShortcutRecorder::refresh()
{
    const ShortcutRecording& r = *m_recording;
    const QString hint = r.hint().value_or(QString());
    // Compared before the label gets the new text, since afterwards the two would always be equal.
    const bool hintChanged = hint != m_hint->text();
    m_hint->setText(hint);
    m_hint->setVisible(r.hint().has_value());
    m_dot->setVisible(r.isRecording());
    m_button->setText(r.buttonTitle(m_idleTitle));
    const QString label = r.accessibleLabel();
    // The name changes when recording starts or stops and when the hot key changes, but not on a
    // refusal; then the hint is announced instead. One refresh announces at most one of the two.
    if (m_button->accessibleName() != label) {
        m_button->setAccessibleName(label);
        QAccessibleEvent event(m_button, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
        // Read out as it changes under the user's keys, as the new name is not.
        if (isVisible())
            ProgramAccessibility::announce(label);
    } else if (hintChanged && !hint.isEmpty() && isVisible()) {
        ProgramAccessibility::announce(hint);
    }
    m_reset->setVisible(r.showsReset());
}

void ShortcutRecorder::hideEvent(QHideEvent* event)
{
    // Without this the hot key would stay suspended, and the monitor would go on taking the
    // program's key presses for a control nobody can see.
    if (m_recording->isRecording())
        m_recording->stop(true);
    QWidget::hideEvent(event);
}
