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
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

// A thread of the monitor's own that runs the jobs it is given, one at a time, in the order given. Jobs
// come in and results go out through mutexes, so the hand-over is in plain sight of the C++ memory model
// (and of a race detector), whatever the toolkit's own queues do.
class ClipboardMonitor::Worker {
public:
    Worker() : m_thread([this] { loop(); }) {}
    // Drops the jobs not begun, and waits for the one running to end.
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
            m_jobs.clear();
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void run(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Drops the jobs not begun.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_jobs.clear();
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
                if (m_ending)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_ending = false;
    std::thread m_thread; // started last, once the rest is there
};

// One change of the pasteboard on its way to an event.
struct ClipboardMonitor::Capture {
    qint64 count;
    std::optional<platform::PasteboardChange> change; // when and by which window, as the count was read
    std::shared_ptr<PasteboardReading> reading; // while its owner is read
    std::optional<Event> event;                 // decided without the store
    std::optional<CapturedClip> clip;           // made, for the store
    bool dropped = false;                       // gone before it was read whole: nothing to report
    bool cancelled = false;                     // the monitor stopped: nothing more is done with it
    // The contents may still be the ones the last run saw at this count (what it kept of them, if anything).
    bool recheck = false;
    std::optional<QByteArray> contentSeen;

    bool done() const { return dropped || event || clip; }
};

struct ClipboardMonitor::TypesRead {
    QStringList types;
    std::optional<QString> marker;
    bool stale = false;
};

struct ClipboardMonitor::ItemsRead {
    QList<ClipPayload::Item> items;
    QList<QStringList> typesTooLarge;
    bool stale = false;
};

namespace {

using Made = std::variant<CapturedClip, SkipReason>;

// Refused before anything but the type list and the marker was read.
bool refusedUnread(const SkipReason& reason)
{
    using Case = SkipReason::Case;
    const Case c = reason.kind();
    return c == Case::excludedApp || c == Case::paused || c == Case::concealed || c == Case::transient;
}

} // namespace

// The steps of a capture that read the pasteboard and make the clip, the same on the main thread and on
// the capture workers. Only the type list and the source marker are read before the privacy filter has
// spoken.
ClipboardMonitor::TypesRead ClipboardMonitor::readTypes(PasteboardContentsAccess& contents)
{
    TypesRead read;
    read.types = contents.types();
    if (read.types.contains(PasteboardType::source))
        read.marker = contents.string(PasteboardType::source);
    return read;
}

ClipboardMonitor::ItemsRead ClipboardMonitor::readItems(PasteboardContentsAccess& contents)
{
    ItemsRead read;
    read.items = contents.readItems(PasteboardType::supported);
    read.typesTooLarge = contents.typesTooLarge();
    return read;
}

std::variant<CapturedClip, SkipReason> ClipboardMonitor::makeClip(const ItemsRead& read, const Source& source)
{
    return ClipReader::make(read.items, source.first, source.second, ProductPolicy::maxItemBytes, read.typesTooLarge);
}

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

ClipboardMonitor::~ClipboardMonitor()
{
    stop();
    // No worker may still hand a result to this object once it is gone: the readings were cancelled, so
    // the reader ends at once, and the maker within its bound.
    m_reader.reset();
    m_maker.reset();
}

std::optional<qint64> ClipboardMonitor::lastObservedChangeCount() const
{
    return m_defaults.integer(lastObservedChangeCountKey);
}

void ClipboardMonitor::setLastObservedChangeCount(const std::optional<qint64>& count)
{
    if (!count || lastObservedChangeCount() != count)
        m_defaults.remove(lastObservedContentKey);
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
    bool untold = false;
    if (const std::optional<qint64> last = lastObservedChangeCount())
        untold = m_pasteboard.continueFrom(*last);
    if (!captureCurrent || !lastObservedChangeCount()) {
        setLastObservedChangeCount(m_pasteboard.changeCount());
    } else if (untold) {
        // The owner the last run saw may have copied again since without the count telling: the first
        // poll compares its contents with what was seen, unless nothing can be compared with it.
        const std::optional<QByteArray> seen = m_defaults.data(lastObservedContentKey);
        if (!seen || !seen->isEmpty())
            m_recheck = Recheck{m_pasteboard.changeCount(), seen};
    }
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
    m_recheck.reset();
    dropTimer();
    cancelCaptures();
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
    std::optional<Recheck> recheck = std::exchange(m_recheck, std::nullopt);
    if (recheck && recheck->count != count)
        recheck.reset();
    if (last && *last == count && !recheck) {
        keepWhatWasCaptured(count);
        return;
    }
    setLastObservedChangeCount(count);

    auto capture = std::make_shared<Capture>();
    capture->count = count;
    // Read with the count: the source is the application in front when this change was made, however
    // long the copy then takes to read.
    capture->change = m_pasteboard.lastChange();
    if (recheck) {
        capture->recheck = true;
        capture->contentSeen = recheck->content;
    }
    m_captures.push_back(capture);
    if (m_ownWriteChangeCount == count) {
        capture->event = Event::skipped(SkipReason::ownWrite());
    } else if (std::unique_ptr<PasteboardReading> reading = m_pasteboard.reading()) {
        capture->reading = std::move(reading);
        captureOffThread(capture);
        return;
    } else {
        this->capture(*capture);
    }
    report();
}

void ClipboardMonitor::capture(Capture& into)
{
    const TypesRead read = readTypes(m_pasteboard);
    Source source;
    if (const std::optional<SkipReason> reason = decide(read.types, read.marker, into.change, source)) {
        into.event = Event::skipped(*reason);
        return;
    }
    const Made made = makeClip(readItems(m_pasteboard), source);
    if (const SkipReason* reason = std::get_if<SkipReason>(&made))
        into.event = Event::skipped(*reason);
    else
        into.clip = std::get<CapturedClip>(made);
}

std::optional<SkipReason> ClipboardMonitor::decide(const QStringList& types, const std::optional<QString>& marker,
                                                   const std::optional<platform::PasteboardChange>& change,
                                                   Source& source)
{
    source = m_sourceProvider(marker, change);
    return m_privacy.skipReason(types, source.first, QDateTime::currentDateTimeUtc());
}

ClipboardMonitor::Event ClipboardMonitor::add(const CapturedClip& clip)
{
    try {
        return Event::captured(m_store.add(clip));
    } catch (const CoreError& error) {
        return Event::failed(error.description());
    } catch (const std::exception& error) {
        return Event::failed(QString::fromUtf8(error.what()));
    }
}

template <typename Result>
void ClipboardMonitor::offMainThread(std::unique_ptr<Worker>& worker, std::function<Result()> work,
                                     std::function<void(const Result&)> then)
{
    if (!worker)
        worker = std::make_unique<Worker>();
    worker->run([this, work = std::move(work), then = std::move(then)] {
        Result result = work();
        {
            std::lock_guard lock(m_resultsMutex);
            m_results.push_back([then, result = std::move(result)] { then(result); });
        }
        // Queued to this object: dropped if it is gone by then (it waits for its workers before it goes).
        QMetaObject::invokeMethod(this, "takeResults", Qt::QueuedConnection);
    });
}

void ClipboardMonitor::takeResults()
{
    std::deque<std::function<void()>> results;
    {
        std::lock_guard lock(m_resultsMutex);
        results.swap(m_results);
    }
    for (const std::function<void()>& result : results)
        result();
}

void ClipboardMonitor::captureOffThread(const std::shared_ptr<Capture>& capture)
{
    // The same steps as within a poll: the types and the marker, the source and the privacy filter
    // here, then the items, then the clip.
    const std::shared_ptr<PasteboardReading> reading = capture->reading;
    offMainThread<TypesRead>(
        m_reader,
        [reading] {
            TypesRead read = readTypes(*reading);
            read.stale = reading->isStale();
            return read;
        },
        [this, capture](const TypesRead& read) { typesRead(capture, read); });
}

void ClipboardMonitor::typesRead(const std::shared_ptr<Capture>& capture, const TypesRead& read)
{
    if (capture->cancelled)
        return;
    Source source;
    if (read.stale) {
        capture->dropped = true;
    } else if (const std::optional<SkipReason> reason = decide(read.types, read.marker, capture->change, source)) {
        capture->event = Event::skipped(*reason);
    } else {
        const std::shared_ptr<PasteboardReading> reading = capture->reading;
        offMainThread<ItemsRead>(
            m_reader,
            [reading] {
                ItemsRead items = readItems(*reading);
                items.stale = reading->isStale();
                return items;
            },
            [this, capture, source](const ItemsRead& items) { itemsRead(capture, items, source); });
        return;
    }
    capture->reading.reset();
    report();
}

void ClipboardMonitor::itemsRead(const std::shared_ptr<Capture>& capture, const ItemsRead& read,
                                 const Source& source)
{
    if (capture->cancelled)
        return;
    capture->reading.reset();
    if (read.stale) {
        capture->dropped = true;
        report();
        return;
    }
    offMainThread<Made>(
        m_maker, [read, source] { return makeClip(read, source); },
        [this, capture](const Made& made) {
            if (capture->cancelled)
                return;
            if (const SkipReason* reason = std::get_if<SkipReason>(&made))
                capture->event = Event::skipped(*reason);
            else
                capture->clip = std::get<CapturedClip>(made);
            report();
        });
}

void ClipboardMonitor::report()
{
    // In the order of the copies: a copy still being read holds back the ones after it.
    while (!m_captures.empty() && m_captures.front()->done()) {
        const std::shared_ptr<Capture> capture = m_captures.front();
        m_captures.pop_front();
        if (capture->dropped)
            continue;
        // Contents that may be the ones the last run saw, and reported then: only other contents that
        // are kept are reported now.
        if (capture->recheck && !capture->clip) {
            keepContentSeen(*capture, *capture->event, std::nullopt);
            continue;
        }
        if (capture->recheck && isContentSeenBefore(*capture, *capture->clip))
            continue;
        const Event event = capture->clip ? add(*capture->clip) : *capture->event;
        if (event.kind() == Event::Case::captured)
            m_lastCaptured = std::pair(capture->count, event.itemID());
        keepContentSeen(*capture, event, capture->clip);
        if (onEvent)
            onEvent(event);
    }
}

bool ClipboardMonitor::isContentSeenBefore(const Capture& capture, const CapturedClip& clip)
{
    try {
        const QByteArray hash = m_store.contentHash(clip);
        if (capture.contentSeen)
            return *capture.contentSeen == hash;
        // Nothing was kept of the contents seen (they were not captured): the newest item stands for them.
        return !m_store.items().isEmpty() && m_store.contentHash(m_store.items().first().id) == hash;
    } catch (const std::exception&) {
        return false;
    }
}

void ClipboardMonitor::keepContentSeen(const Capture& capture, const Event& event,
                                       const std::optional<CapturedClip>& clip)
{
    if (lastObservedChangeCount() != capture.count)
        return; // a newer copy has been seen since
    // A history held only in memory has a key of its own, which the next run does not have: what it
    // captured cannot be known again, and counts as seen, like a copy refused unread.
    if (event.kind() == Event::Case::captured && clip)
        m_defaults.setValue(lastObservedContentKey,
                            m_store.isPersistent() ? m_store.contentHash(*clip) : QByteArray());
    else if (event.kind() == Event::Case::skipped && refusedUnread(*event.skipReason()))
        m_defaults.setValue(lastObservedContentKey, QByteArray());
    else
        m_defaults.remove(lastObservedContentKey);
}

void ClipboardMonitor::cancelCaptures()
{
    for (const std::shared_ptr<Capture>& capture : m_captures) {
        capture->cancelled = true;
        if (capture->reading)
            capture->reading->cancel();
    }
    m_captures.clear();
    for (Worker* worker : {m_reader.get(), m_maker.get()})
        if (worker)
            worker->clear();
}

void ClipboardMonitor::keepWhatWasCaptured(qint64 count)
{
    // Only the very contents that were captured: a copy that was skipped (concealed, excluded, ...) is
    // never served again, and goes with its owner.
    if (!m_lastCaptured || m_lastCaptured->first != count || !m_pasteboard.ownerLeft())
        return;
    const QUuid id = m_lastCaptured->second;
    m_lastCaptured.reset();
    ClipPayload payload;
    try {
        payload = m_store.payload(id);
    } catch (const std::exception&) {
        return; // deleted from the history since: it goes with its owner
    }
    write(payload);
}

ClipboardMonitor::Source ClipboardMonitor::workspaceSource(const std::optional<QString>& markerBundleID,
                                                           const std::optional<platform::PasteboardChange>& change)
{
    return workspaceSource(markerBundleID, change, platform::sharedWorkspace());
}

ClipboardMonitor::Source ClipboardMonitor::workspaceSource(const std::optional<QString>& markerBundleID,
                                                           const std::optional<platform::PasteboardChange>& change,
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
    const auto front = workspace.frontmostApplicationAt(change);
    if (!front)
        return {std::nullopt, std::nullopt};
    return {front->bundleIdentifier, front->localizedName};
}
