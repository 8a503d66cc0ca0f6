#include "ClipboardMonitor.h"

#include "ClipReader.h"
#include "HistoryLimits.h"
#include "HistoryStore.h"
#include "PasteboardAccess.h"
#include "PasteboardType.h"
#include "PrivacyService.h"
#include "SessionEvents.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <QDateTime>
#include <cmath>

ClipboardMonitor::ClipboardMonitor(PasteboardAccess& pasteboard, PrivacyService& privacy, HistoryStore& store,
                                   platform::UserDefaults& defaults, double interval, SourceProvider sourceProvider,
                                   platform::SessionEvents* sessionEvents, QObject* parent)
    : QObject(parent),
      m_pasteboard(pasteboard),
      m_privacy(privacy),
      m_store(store),
      m_defaults(defaults),
      m_sourceProvider(std::move(sourceProvider)),
      m_sessionEvents(sessionEvents),
      m_interval(interval)
{
}

ClipboardMonitor::~ClipboardMonitor() { stop(); }

std::optional<qint64> ClipboardMonitor::lastObservedChangeCount() const
{
    return m_defaults.integer(lastObservedChangeCountKey);
}

void ClipboardMonitor::setLastObservedChangeCount(const std::optional<qint64>& count)
{
    if (count)
        m_defaults.set(lastObservedChangeCountKey, *count);
    else
        m_defaults.remove(lastObservedChangeCountKey);
}

void ClipboardMonitor::start(bool captureCurrent)
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    emit runningChanged();
    if (!captureCurrent || !lastObservedChangeCount())
        setLastObservedChangeCount(m_pasteboard.changeCount());
    poll();
    // An event handler may have stopped the monitor during that poll: then it neither polls on a timer
    // nor listens for wakes.
    if (!m_isRunning)
        return;
    schedule();

    platform::SessionEvents* events = m_sessionEvents ? m_sessionEvents.data() : &platform::systemSessionEvents();
    using platform::SessionEvents;
    // Connections to this object are dropped with it, so a notification never reaches a destroyed monitor.
    m_observers = {
        connect(events, &SessionEvents::willSleep, this, &ClipboardMonitor::suspend),
        connect(events, &SessionEvents::screensDidSleep, this, &ClipboardMonitor::suspend),
        connect(events, &SessionEvents::sessionDidResignActive, this, &ClipboardMonitor::suspend),
        connect(events, &SessionEvents::didWake, this, &ClipboardMonitor::resume),
        connect(events, &SessionEvents::screensDidWake, this, &ClipboardMonitor::resume),
        connect(events, &SessionEvents::sessionDidBecomeActive, this, &ClipboardMonitor::resume),
    };
}

void ClipboardMonitor::dropTimer()
{
    // Deferred: the timer may be the one whose tick is running this call (an event handler that stops).
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

void ClipboardMonitor::stop()
{
    const bool wasRunning = m_isRunning;
    m_isRunning = false;
    dropTimer();
    for (const QMetaObject::Connection& observer : std::as_const(m_observers))
        disconnect(observer);
    m_observers.clear();
    if (wasRunning)
        emit runningChanged();
}

void ClipboardMonitor::suspend() { dropTimer(); }

void ClipboardMonitor::resume()
{
    poll();
    schedule();
}

void ClipboardMonitor::schedule()
{
    dropTimer();
    if (!m_isRunning)
        return;
    m_timer = new QTimer(this);
    // Qt offers no tolerance of its own choosing; a coarse timer lets the system coalesce wake-ups.
    m_timer->setTimerType(Qt::CoarseTimer);
    m_timer->setInterval(int(std::lround(m_interval * 1000.0)));
    connect(m_timer, &QTimer::timeout, this, &ClipboardMonitor::poll);
    m_timer->start();
}

qint64 ClipboardMonitor::write(const ClipPayload& payload)
{
    const qint64 count = m_pasteboard.write(payload);
    m_ownWriteChangeCount = count;
    setLastObservedChangeCount(count);
    return count;
}

void ClipboardMonitor::poll()
{
    const qint64 count = m_pasteboard.changeCount();
    const std::optional<qint64> last = lastObservedChangeCount();
    if (last && *last == count)
        return;
    setLastObservedChangeCount(count);

    const Event event = m_ownWriteChangeCount == count ? Event::skipped(SkipReason::ownWrite()) : capture();
    if (onEvent)
        onEvent(event);
}

ClipboardMonitor::Event ClipboardMonitor::capture()
{
    // Only the type list and the source marker are read before the privacy filter has spoken.
    const QStringList types = m_pasteboard.types();
    std::optional<QString> marker;
    if (types.contains(PasteboardType::source))
        marker = m_pasteboard.string(PasteboardType::source);
    const auto [bundleID, appName] = m_sourceProvider(marker);

    if (const auto reason = m_privacy.skipReason(types, bundleID, QDateTime::currentDateTimeUtc()))
        return Event::skipped(*reason);

    const auto items = m_pasteboard.readItems(PasteboardType::supported);
    auto made = ClipReader::make(items, bundleID, appName, ProductPolicy::maxItemBytes, m_pasteboard.typesTooLarge());
    if (const SkipReason* reason = std::get_if<SkipReason>(&made))
        return Event::skipped(*reason);

    try {
        return Event::captured(m_store.add(std::get<CapturedClip>(made)));
    } catch (const CoreError& error) {
        return Event::failed(error.description());
    } catch (const std::exception& error) {
        return Event::failed(QString::fromUtf8(error.what()));
    }
}

ClipboardMonitor::Source ClipboardMonitor::workspaceSource(const std::optional<QString>& markerBundleID)
{
    return workspaceSource(markerBundleID, platform::sharedWorkspace());
}

ClipboardMonitor::Source ClipboardMonitor::workspaceSource(const std::optional<QString>& markerBundleID,
                                                           platform::Workspace& workspace)
{
    if (markerBundleID) {
        const std::optional<QString> location = workspace.urlForApplication(*markerBundleID);
        if (!location)
            return {markerBundleID, std::nullopt};
        QString name = workspace.displayName(*location);
        name.remove(QStringLiteral(".app"));
        return {markerBundleID, name};
    }
    const auto front = workspace.frontmostApplication();
    if (!front)
        return {std::nullopt, std::nullopt};
    return {front->bundleIdentifier, front->localizedName};
}
