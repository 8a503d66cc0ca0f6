#include "PasteCoordinator.h"

#include "Accessibility.h"
#include "AppModel.h"
#include "HUD.h"
#include "KeyCodes.h"
#include "KeyEvents.h"
#include "PanelCoordinator.h"
#include "PasteboardType.h"
#include "PlainText.h"
#include "ShortcutService.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace {

// One direct paste, from the request to bring the target to the front until the keystroke is sent or the
// failure is told. It waits on the event loop's timers, so the program keeps serving events meanwhile.
class DirectPaste final : public QObject {
public:
    DirectPaste(PasteCoordinator& coordinator, platform::RunningApplication target)
        : QObject(&coordinator), m_coordinator(coordinator), m_target(std::move(target)),
          m_deadline(QDateTime::currentMSecsSinceEpoch() + PasteCoordinator::deadline.count())
    {
    }

    void start() { QTimer::singleShot(0, this, [this] { check(); }); }

private:
    platform::Workspace& workspace() const { return m_coordinator.model().workspace(); }

    void check()
    {
        if (QDateTime::currentMSecsSinceEpoch() < m_deadline && !workspace().isTerminated(m_target)) {
            if (m_coordinator.targetIsFrontmost(m_target))
                QTimer::singleShot(PasteCoordinator::settleTime, this, [this] { settled(); });
            else
                QTimer::singleShot(PasteCoordinator::pollInterval, Qt::PreciseTimer, this, [this] { check(); });
            return;
        }
        finish(false);
    }

    void settled()
    {
        AppModel& model = m_coordinator.model();
        const bool panelShown = model.hasPanel() && model.panel().isVisible();
        if (m_coordinator.targetIsFrontmost(m_target) && !panelShown) {
            m_coordinator.postCommandV(m_target);
            finish(true);
        } else {
            finish(false);
        }
    }

    void finish(bool posted);

    PasteCoordinator& m_coordinator;
    const platform::RunningApplication m_target;
    const qint64 m_deadline; // wall-clock milliseconds
};

} // namespace

PasteCoordinator::PasteCoordinator(AppModel& model, QObject* parent) : QObject(parent), m_model(model) {}

PasteCoordinator::~PasteCoordinator() = default;

void PasteCoordinator::retrieve(const ClipItem& item, bool plain,
                                const std::optional<platform::RunningApplication>& target)
{
    // 1-2. The content, or its plain text.
    ClipPayload payload;
    try {
        payload = m_model.store().payload(item.id);
    } catch (const std::exception&) {
        HUD::show(m_model, unreadableMessage);
        return;
    }
    if (plain) {
        std::optional<ClipPayload> text = PlainText::payload(payload);
        // An empty text is no text either (an item stored before its summary said so may still offer it).
        if (!text || text->first(PasteboardType::text).value_or(QByteArray()).isEmpty()) {
            HUD::show(m_model, noPlainTextMessage);
            return;
        }
        payload = std::move(*text);
    }

    // 3-5. On the clipboard, as our own write; used now; the panel goes.
    m_model.monitor().write(payload);
    try {
        m_model.store().markUsed(item.id);
    } catch (const std::exception&) {
        // The copy has happened all the same.
    }
    // The application the item was chosen for, pasted into or not: where it does not paste with Ctrl+V (a
    // terminal's Shift+Insert reads the PRIMARY selection), the item is offered there too, so the user can
    // paste it by hand.
    if (const std::optional<platform::RunningApplication> chosenFor = target ? target : m_model.panel().targetApp())
        m_model.environment().keyEvents->offerAsPrimary(*chosenFor);
    m_model.panel().close();

    // 6-7. Pasted, or left for the user to paste: also where no key would paste, since any key sent there
    // would garble what the user types next.
    if (target && m_model.directPasteEnabled()
        && m_model.environment().keyEvents->pasteKey(*target) != platform::PasteKey::none) {
        m_model.setAccessibilityTrusted(m_model.environment().accessibility->isProcessTrusted(false));
        if (m_model.isAccessibilityTrusted()) {
            paste(*target);
            return;
        }
        HUD::show(m_model, untrustedMessage);
        return;
    }
    HUD::show(m_model, copiedMessage);
}

bool PasteCoordinator::targetIsFrontmost(const platform::RunningApplication& target) const
{
    platform::Workspace& workspace = m_model.workspace();
    if (workspace.isTerminated(target))
        return false;
    const std::optional<platform::RunningApplication> front = workspace.frontmostApplication();
    return front && front->processIdentifier == target.processIdentifier;
}

QString PasteCoordinator::failureMessage(const platform::RunningApplication& target) const
{
    QString text;
    if (m_model.workspace().isTerminated(target)) {
        text = QStringLiteral("The app you were using quit");
    } else {
        const bool named = target.localizedName && !target.localizedName->isEmpty();
        text = (named ? *target.localizedName : QStringLiteral("The app")) + QStringLiteral(" didn't come to the front");
    }
    return text + QStringLiteral(". ") + copiedMessage;
}

void PasteCoordinator::postCommandV(const platform::RunningApplication& target)
{
    // V's position when no key of the layout produces "v".
    constexpr std::uint16_t vKey = 9;
    const std::uint16_t key = KeyboardLayout::keyCode(QStringLiteral("v"), KeyCombo::cmdKey).value_or(vKey);
    m_model.environment().keyEvents->postCommandV(key, target);
}

void PasteCoordinator::paste(const platform::RunningApplication& target)
{
    // Brought to the front unless it is there already (or gone). On X11 the program need not give up
    // anything first: the window manager moves the focus on request.
    platform::Workspace& workspace = m_model.workspace();
    if (!targetIsFrontmost(target) && !workspace.isTerminated(target))
        workspace.activate(target);
    ++m_running;
    auto* task = new DirectPaste(*this, target);
    task->start();
}

void PasteCoordinator::finishPaste(bool posted)
{
    --m_running;
    emit pasteFinished(posted);
}

void DirectPaste::finish(bool posted)
{
    if (!posted)
        HUD::show(m_coordinator.model(), m_coordinator.failureMessage(m_target));
    m_coordinator.finishPaste(posted);
    deleteLater();
}
