/*
 * Runs a private desktop for a test: temporary folders, a session bus, an optional keyring, an X
 * server with a window manager, and an optional tray host. The order of the setup matters, because
 * each process gets an environment built from what is already up. Input and clipboard go through
 * xdotool and xclip, while window state is read over one xcb connection. Effects on the desktop
 * come some time after the request, so most operations that need one poll for it with waitUntil().
 * The destructor ends the programs first and the bus last, so that nothing loses a service it
 * still uses.
 */
#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb allocates its replies with malloc and leaves them to the caller, hence free() as the
// deleter.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb gives null for a request that failed; that becomes an empty pointer, which callers test
// before reading.
template <typename T>
Reply<T> reply(T* value)
{
    return Reply<T>(value, &std::free);
}

// A file that cannot be opened reads as empty, so output can be asked for before the program has
// written any.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int milliseconds(std::chrono::milliseconds bound)
{
    return int(bound.count());
}

const QString secretsName = QStringLiteral("org.freedesktop.secrets");

} // namespace

// Tests the condition at least once, even with a bound of zero. The bound is checked between tries
// and does not interrupt one, so a slow condition can overrun it.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Lets queued Qt events, such as a child's exit, be handled while waiting. Without an
        // application object the sleep alone paces the loop.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(20);
    }
    return true;
}

// ---- TestProgram

TestProgram::TestProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                         const QString& workingDirectory, const QString& logPrefix)
    : m_name(QFileInfo(program).fileName()), m_stdoutPath(logPrefix + ".stdout"), m_stderrPath(logPrefix + ".stderr")
{
    // QProcess uses these settings when it starts the child, so they all have to come before
    // start().
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(workingDirectory);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(m_stdoutPath);
    m_process.setStandardErrorFile(m_stderrPath);
    m_process.setChildProcessModifier(endWithTestProgram);
    m_process.start(program, arguments);
    // Set only after a successful start: waitForExit() and exitDescription() take 0 to mean that
    // the program never ran. The copy is needed because QProcess reports 0 again once the child
    // has ended.
    if (m_process.waitForStarted(milliseconds(patience)))
        m_pid = m_process.processId();
}

TestProgram::~TestProgram()
{
    // Asks the program to end and gives it ten seconds; stop() kills it if it is still there after
    // that.
    if (isRunning())
        stop(SIGTERM, std::chrono::seconds(10));
}

QByteArray TestProgram::standardOutput() const { return readFile(m_stdoutPath); }

QByteArray TestProgram::standardError() const { return readFile(m_stderrPath); }

bool TestProgram::waitForOutput(const QByteArray& text, std::chrono::milliseconds bound) const
{
    // Reads the whole log on each try, so text written before the call counts, as does text that
    // arrived in several parts.
    return waitUntil([&] { return standardOutput().contains(text); }, bound);
}

bool TestProgram::sendSignal(int signal)
{
    // m_pid keeps its number after the program has ended, so the running check has to come before
    // the signal.
    return isRunning() && ::kill(pid_t(m_pid), signal) == 0;
}

// Gives an exit code only for a program that ended by itself; one that never started, still runs
// after the bound or was ended by a signal gives nullopt.
std::optional<int> TestProgram::waitForExit(std::chrono::milliseconds bound)
{
    if (m_pid == 0)
        return std::nullopt;
    if (isRunning())
        m_process.waitForFinished(milliseconds(bound));
    if (isRunning() || m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

std::optional<int> TestProgram::stop(int signal, std::chrono::milliseconds bound)
{
    // A program that outlasts the bound is killed, which is no normal exit, so the result is then
    // nullopt. For a program that had already ended, no signal is sent and its earlier exit code
    // is returned.
    if (sendSignal(signal) && !m_process.waitForFinished(milliseconds(bound))) {
        m_process.kill();
        m_process.waitForFinished(milliseconds(patience));
    }
    return waitForExit(std::chrono::milliseconds(0));
}

QString TestProgram::exitDescription() const
{
    if (m_pid == 0)
        return "did not start: " + m_process.errorString();
    if (isRunning())
        return "running";
    if (m_process.exitStatus() == QProcess::NormalExit)
        return QString("exited with code %1").arg(m_process.exitCode());
    // On Unix, QProcess keeps the signal's number in exitCode() when the child did not exit
    // normally.
    return QString("ended by signal %1").arg(m_process.exitCode());
}

// ---- DesktopSession

DesktopSession::DesktopSession() : DesktopSession(Options{}) {}

DesktopSession::DesktopSession(Options options)
    : m_options(std::move(options)), m_root(QDir::tempPath() + "/desktop-session-XXXXXX")
{
    // The result is not needed here: a step that fails leaves its reason in m_error, and the later
    // members stay unset. The destructor therefore has to cope with a session that is only partly
    // set up.
    setUp();
}

bool DesktopSession::setUp()
{
    if (!m_root.isValid())
        return fail("no temporary folder: " + m_root.errorString());
    for (const QString& folder : {dataHome(), configHome(), cacheHome(), root() + "/logs", root() + "/tmp"})
        QDir().mkpath(folder);
    // Unlike mkpath(), mkdir() fails when the folder already exists. The XDG rules ask for a
    // runtime folder that only its owner can use, hence the permissions.
    if (!QDir().mkdir(runtimeDir())
        || !QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail("cannot make " + runtimeDir());

    // Services read HOME and XDG_RUNTIME_DIR from the bus's environment, so the folders come first.
    m_bus = std::make_unique<PrivateBus>(runtimeDir(), environment());
    if (m_bus->address().isEmpty())
        return fail("the session bus did not start");
    // Qt finds connections by name within the process; the unique temporary folder keeps the names
    // of two sessions apart.
    m_dbusConnectionName = "desktop-session:" + root();
    if (!QDBusConnection::connectToBus(m_bus->address(), m_dbusConnectionName).isConnected())
        return fail("cannot connect to the session bus");
    // At this point m_x is still null, so the keyring's environment has the bus's address but no
    // DISPLAY.
    if (m_options.secretService && !startKeyring())
        return false;

    XServer::Options x{.windowManager = true, .width = m_options.width, .height = m_options.height,
                       .environment = environment()};
    m_x = std::make_unique<XServer>(x);
    if (!m_x->isRunning())
        return fail("X server: " + m_x->errorText());
    m_xcb = xcb_connect(display().toLocal8Bit().constData(), nullptr);
    // xcb_connect() returns a connection object even when it fails, so the error has to be asked
    // for; the destructor disconnects that object as well.
    if (xcb_connection_has_error(m_xcb))
        return fail("cannot connect to " + display());
    // A window manager following EWMH sets this property on the root window, so its presence shows
    // that one has taken charge of the screen.
    if (!waitUntil([&] { return !property(rootWindow(), "_NET_SUPPORTING_WM_CHECK").isEmpty(); }))
        return fail("the window manager did not start");
    // With every core busy a synthetic key's release can come later than the repeat delay: no repeats.
    const quint32 noRepeat = XCB_AUTO_REPEAT_MODE_OFF;
    xcb_change_keyboard_control(m_xcb, XCB_KB_AUTO_REPEAT_MODE, &noRepeat);
    // xcb buffers requests; without the flush this one could wait until some later call sends it.
    xcb_flush(m_xcb);
    return !m_options.trayHost || startTrayHost();
}

DesktopSession::~DesktopSession()
{
    // A failing test shows what its programs said.
    if (::testing::Test::HasFailure()) {
        // This has to come before the programs are cleared. At most the last 8192 bytes of each
        // stream are printed.
        for (const auto& program : m_programs) {
            std::fprintf(stderr, "---- %s (%s)\n---- standard output:\n%s\n---- standard error:\n%s\n",
                         qPrintable(program->name()), qPrintable(program->exitDescription()),
                         program->standardOutput().right(8192).constData(),
                         program->standardError().right(8192).constData());
        }
    }
    // Destroying a TestProgram stops it and waits, so the programs end while their display, bus
    // and helpers are still there.
    m_programs.clear();
    for (auto& helper : m_helpers)
        stopProcess(*helper);
    m_helpers.clear();
    if (m_trayHost)
        stopProcess(*m_trayHost);
    // The connection is closed before the server it leads to is stopped.
    if (m_xcb)
        xcb_disconnect(m_xcb);
    m_x.reset();
    // The client was built on the named bus connection, so it goes before that connection is
    // closed.
    m_secrets.reset();
    if (!m_dbusConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_dbusConnectionName);
    // The keyring is a client of the session bus, so it is stopped before the bus.
    if (m_keyring)
        stopProcess(*m_keyring);
    m_bus.reset();
}

// Returns false so that a setup step can record its reason and give up in one statement.
bool DesktopSession::fail(const QString& message)
{
    m_error = message;
    return false;
}

QString DesktopSession::display() const
{
    return m_x ? m_x->display() : QString();
}

// Starts from an empty environment and copies a few named variables, so the developer's own
// desktop settings do not reach the programs. It is built anew on each call.
QProcessEnvironment DesktopSession::environment() const
{
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const char* name : {"PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (inherited.contains(name))
            env.insert(name, inherited.value(name));
    env.insert("LANG", "C.UTF-8");
    env.insert("HOME", home());
    env.insert("TMPDIR", root() + "/tmp");
    env.insert("XDG_RUNTIME_DIR", runtimeDir());
    env.insert("XDG_DATA_HOME", dataHome());
    env.insert("XDG_CONFIG_HOME", configHome());
    env.insert("XDG_CACHE_HOME", cacheHome());
    env.insert("XDG_DATA_DIRS", m_options.dataDirs.join(':'));
    env.insert("XDG_CONFIG_DIRS", "/etc/xdg");
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The bus and the display are added only once they exist. The bus itself is started without
    // either, the X server with the bus alone, and programs started after the setup get both.
    if (!busAddress().isEmpty())
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress());
    if (!display().isEmpty())
        env.insert("DISPLAY", display());
    return env;
}

QList<qint64> DesktopSession::processIds() const
{
    QList<qint64> ids = m_x ? m_x->processIds() : QList<qint64>();
    if (m_bus && m_bus->processId() > 0)
        ids.append(m_bus->processId());
    // Either pointer may be null, since both services are optional; a process that is not running
    // has no id to report.
    for (const QProcess* process : {m_keyring.get(), m_trayHost.get()})
        if (process && process->state() == QProcess::Running)
            ids.append(process->processId());
    for (const auto& helper : m_helpers)
        if (helper->state() == QProcess::Running)
            ids.append(helper->processId());
    for (const auto& program : m_programs)
        if (program->isRunning())
            ids.append(program->pid());
    return ids;
}

TestProgram& DesktopSession::start(const QString& program, const QStringList& arguments,
                                   const QProcessEnvironment& extra)
{
    return start(program, arguments, StartIn{.extra = extra});
}

TestProgram& DesktopSession::start(const QString& program, const QStringList& arguments, const StartIn& how)
{
    QProcessEnvironment env = environment();
    // The extra variables replace the session's own, and the removals come last, so a name given
    // in both ends up unset.
    env.insert(how.extra);
    for (const QString& name : how.unset)
        env.remove(name);
    // The counter keeps the logs of repeated starts apart: a program `app` started second writes
    // to logs/2-app.stdout. own() draws its file numbers from the same counter.
    const QString logPrefix = QString("%1/logs/%2-%3").arg(root()).arg(++m_started).arg(QFileInfo(program).fileName());
    const QString folder = how.workingDirectory.isEmpty() ? home() : how.workingDirectory;
    // Each program is held through a pointer, so the returned reference stays valid when the list
    // grows, until the session ends.
    m_programs.push_back(std::make_unique<TestProgram>(program, arguments, env, folder, logPrefix));
    return *m_programs.back();
}

TestProgram& DesktopSession::startScreenReader(const QStringList& eventKinds)
{
    // The launcher is started first and not waited for. It stays among the session's programs,
    // while the caller gets the event script, whose output is the one of interest.
    start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    return start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/atspi-events.py")} + eventKinds);
}

QProcessEnvironment DesktopSession::onAccessibilityBus()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return environment;
}

DesktopSession::Result DesktopSession::run(const QString& program, const QStringList& arguments,
                                           std::chrono::milliseconds bound) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier(endWithTestProgram);
    process.start(program, arguments);
    if (!process.waitForStarted(milliseconds(patience)))
        return {};
    // While waiting, QProcess also reads the child's output into its buffer, so a large output
    // does not block the child on a full pipe.
    if (!process.waitForFinished(milliseconds(bound))) {
        stopProcess(process);
        return {};
    }
    // After a signal exitCode() would hold the signal's number, so -1 stands for an end that was
    // not a normal exit.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardOutput()};
}

// ---- Services

std::unique_ptr<QProcess> DesktopSession::launch(const QString& program, const QStringList& arguments,
                                                 const QString& logName) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    // Appends because launches can share a log name: each copy starts another xclip that writes to
    // the same two files.
    process->setStandardOutputFile(QString("%1/logs/%2.stdout").arg(root(), logName), QIODevice::Append);
    process->setStandardErrorFile(QString("%1/logs/%2.stderr").arg(root(), logName), QIODevice::Append);
    process->setChildProcessModifier(endWithTestProgram);
    process->start(program, arguments);
    // A failed start is not reported here; callers look at the returned process's state or id.
    process->waitForStarted(milliseconds(patience));
    return process;
}

bool DesktopSession::startKeyring()
{
    // Creates the login keyring with the password read from standard input, and leaves it unlocked.
    m_keyring = launch("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"}, "keyring");
    if (m_keyring->state() != QProcess::Running)
        return fail("gnome-keyring-daemon did not start");
    m_keyring->write(keyringPassword);
    m_keyring->waitForBytesWritten(milliseconds(patience));
    // Closing the channel gives the daemon the end of its input, and with it the end of the
    // password.
    m_keyring->closeWriteChannel();
    // Looks up the connection that setUp() opened under this name; it does not open a second one.
    QDBusConnection connection(m_dbusConnectionName);
    // A running process is not enough, since the daemon takes the service name on the bus only
    // some time after its start.
    if (!waitUntil([&] {
            return m_keyring->state() == QProcess::Running
                   && connection.interface()->isServiceRegistered(secretsName).value();
        }))
        return fail("the keyring did not come up on the session bus");
    m_secrets = std::make_unique<SecretServiceClient>(connection, keyringPassword);
    return true;
}

bool DesktopSession::lockKeyring()
{
    // Also false in a session without a keyring, where there is no client.
    return m_secrets && m_secrets->lock();
}

bool DesktopSession::unlockKeyring()
{
    return m_secrets && m_secrets->unlock();
}

bool DesktopSession::startTrayHost()
{
    // A small panel at the top right of the screen, growing to the left with every icon.
    m_trayHost = launch("trayer",
                        {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                         "--transparent", "false", "--SetDockType", "true"},
                        "tray");
    if (m_trayHost->state() != QProcess::Running)
        return fail("the tray host did not start");
    // A tray host announces itself by owning the screen's system-tray selection.
    const quint32 selection = atom("_NET_SYSTEM_TRAY_S0");
    if (!waitUntil([&] {
            auto owner = reply(xcb_get_selection_owner_reply(m_xcb, xcb_get_selection_owner(m_xcb, selection), nullptr));
            return owner && owner->owner != XCB_NONE;
        }))
        return fail("the tray host did not take the system-tray selection");
    return true;
}

// ---- Clipboard and input

bool DesktopSession::copy(const QByteArray& data, const QString& type)
{
    return own("clipboard", data, type);
}

bool DesktopSession::select(const QByteArray& text)
{
    return own("primary", text, "UTF8_STRING");
}

// The data goes through a file, so it may hold any bytes, zeros included. Returns true once
// reading the selection gives the same bytes back.
bool DesktopSession::own(const QString& selection, const QByteArray& data, const QString& type)
{
    const QString path = QString("%1/tmp/copy-%2").arg(root()).arg(++m_started);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    // Writes out what QFile still buffers before xclip opens the file by its path.
    file.close();
    // In the foreground, xclip serves the selection until another owner takes it, then exits.
    m_helpers.push_back(launch("xclip", {"-quiet", "-selection", selection, "-target", type, "-in", path}, "xclip"));
    // The id is 0 when xclip did not start or has already ended.
    if (m_helpers.back()->processId() == 0)
        return false;
    // xclip takes the selection some time after it starts, so the read is repeated until it
    // matches. Each try has its own limit of five seconds, so that one unanswered request does not
    // take up the whole wait.
    return waitUntil([&] { return read(selection, type, std::chrono::seconds(5)) == data; });
}

std::optional<QByteArray> DesktopSession::clipboard(const QString& type, std::chrono::milliseconds bound) const
{
    return read("clipboard", type, bound);
}

std::optional<QByteArray> DesktopSession::read(const QString& selection, const QString& type,
                                               std::chrono::milliseconds bound) const
{
    Result result = run("xclip", {"-selection", selection, "-target", type, "-out"}, bound);
    // Keeps a failed read, such as a type the owner does not offer, apart from a successful read
    // of empty data.
    if (result.exitCode != 0)
        return std::nullopt;
    return result.output;
}

QStringList DesktopSession::clipboardTypes() const
{
    // TARGETS is the standard type under which an owner lists the types it offers; xclip prints
    // them one to a line. A failed read gives an empty list.
    return QString::fromLatin1(clipboard("TARGETS").value_or(QByteArray())).split('\n', Qt::SkipEmptyParts);
}

bool DesktopSession::key(const QString& keys)
{
    // Spaces separate key presses made one after another: "ctrl+a ctrl+c" is two, with 50 ms as
    // the delay.
    return run("xdotool", QStringList{"key", "--delay", "50"} + keys.split(' ', Qt::SkipEmptyParts)).exitCode == 0;
}

bool DesktopSession::type(const QString& text)
{
    // The "--" ends xdotool's options, so a text that starts with a dash is typed and not parsed.
    return run("xdotool", {"type", "--delay", "40", "--", text}).exitCode == 0;
}

bool DesktopSession::click(QPoint position, int button)
{
    // With --sync, xdotool waits for the pointer's move before it goes on to the click.
    return run("xdotool", {"mousemove", "--sync", QString::number(position.x()), QString::number(position.y()),
                           "click", QString::number(button)})
               .exitCode
           == 0;
}

bool DesktopSession::activate(quint32 window)
{
    return run("xdotool", {"windowactivate", "--sync", QString::number(window)}).exitCode == 0
           && waitUntil([&] {
                  // xdotool's success is not taken as enough: the root window's own record has to
                  // name the window too.
                  const auto active = activeWindow();
                  return active && active->id == window;
              });
}

bool DesktopSession::closeWindow(quint32 window)
{
    if (!m_xcb)
        return false;
    // _NET_CLOSE_WINDOW, sent on the user's behalf as by a pager; the window manager then sends the program
    // WM_DELETE_WINDOW.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2;
    // The event goes to the root window with the substructure masks, which is how a window manager
    // receives such requests; the window to close is named inside the message.
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        m_xcb, 0, rootWindow(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&message));
    // No error means that the X server accepted the event. The window may still be open, so
    // callers have to wait for it to go.
    return !reply(xcb_request_check(m_xcb, sent));
}

// ---- Windows

quint32 DesktopSession::rootWindow() const
{
    // The root of the first screen. It needs a live connection, so public functions check m_xcb
    // before they get here.
    return xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data->root;
}

quint32 DesktopSession::atom(const char* name) const
{
    // The 0 asks the server to create the name when it does not exist yet, so XCB_NONE comes back
    // only when the request fails.
    auto answer = reply(xcb_intern_atom_reply(m_xcb, xcb_intern_atom(m_xcb, 0, std::strlen(name), name), nullptr));
    return answer ? answer->atom : XCB_NONE;
}

QByteArray DesktopSession::property(quint32 window, const char* name, int* format) const
{
    // The length limit counts units of four bytes, so up to 4 MiB are read. A property that is not
    // set gives an empty array, just as a failed request does.
    auto answer = reply(xcb_get_property_reply(
        m_xcb, xcb_get_property(m_xcb, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
    if (!answer)
        return {};
    if (format)
        *format = answer->format;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(answer.get())),
                      xcb_get_property_value_length(answer.get()));
}

namespace {

// Reads the bytes of a 32-bit property as numbers. Bytes left over at the end are dropped: 10
// bytes give two values.
QList<quint32> words(const QByteArray& bytes)
{
    QList<quint32> list(bytes.size() / 4);
    if (!list.isEmpty())
        std::memcpy(list.data(), bytes.constData(), list.size() * 4);
    return list;
}

} // namespace

QStringList DesktopSession::atomNames(const QByteArray& atoms) const
{
    QStringList names;
    for (const quint32 a : words(atoms)) {
        auto answer = reply(xcb_get_atom_name_reply(m_xcb, xcb_get_atom_name(m_xcb, a), nullptr));
        // An atom whose name cannot be fetched is left out, so the result can be shorter than the
        // input.
        if (answer)
            names.append(QString::fromLatin1(xcb_get_atom_name_name(answer.get()),
                                             xcb_get_atom_name_name_length(answer.get())));
    }
    return names;
}

QList<quint32> DesktopSession::children(quint32 window) const
{
    auto answer = reply(xcb_query_tree_reply(m_xcb, xcb_query_tree(m_xcb, window), nullptr));
    if (!answer)
        return {};
    const xcb_window_t* list = xcb_query_tree_children(answer.get());
    return QList<quint32>(list, list + xcb_query_tree_children_length(answer.get()));
}

std::optional<WindowInfo> DesktopSession::describe(quint32 window) const
{
    if (!m_xcb)
        return std::nullopt;
    const xcb_window_t root = rootWindow();
    auto attributes = reply(xcb_get_window_attributes_reply(m_xcb, xcb_get_window_attributes(m_xcb, window), nullptr));
    auto geometry = reply(xcb_get_geometry_reply(m_xcb, xcb_get_geometry(m_xcb, window), nullptr));
    // A window's own geometry is relative to its parent, which may be the window manager's frame,
    // so its origin is translated to the root window.
    auto position = reply(
        xcb_translate_coordinates_reply(m_xcb, xcb_translate_coordinates(m_xcb, window, root, 0, 0), nullptr));
    // Another program can destroy the window between any two of these requests, so each reply is
    // checked.
    if (!attributes || !geometry || !position)
        return std::nullopt; // gone
    WindowInfo info;
    info.id = window;
    info.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    info.overrideRedirect = attributes->override_redirect;
    info.geometry = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
    // The EWMH name is UTF-8 and is preferred; the older WM_NAME is the fallback and is read as
    // Latin-1.
    const QByteArray netName = property(window, "_NET_WM_NAME");
    info.title = netName.isEmpty() ? QString::fromLatin1(property(window, "WM_NAME")) : QString::fromUtf8(netName);
    // The property holds two strings, each ended by a zero byte: "app\0App\0" gives the instance
    // "app" and the class "App". value() gives an empty string for a missing part.
    const QList<QByteArray> wmClass = property(window, "WM_CLASS").split('\0');
    info.instanceName = QString::fromLatin1(wmClass.value(0));
    info.className = QString::fromLatin1(wmClass.value(1));
    const QList<quint32> pid = words(property(window, "_NET_WM_PID"));
    info.pid = pid.isEmpty() ? 0 : pid.first();
    info.states = atomNames(property(window, "_NET_WM_STATE"));
    info.types = atomNames(property(window, "_NET_WM_WINDOW_TYPE"));
    return info;
}

quint32 DesktopSession::clipboardOwner() const
{
    if (!m_xcb)
        return 0;
    auto answer = reply(
        xcb_get_selection_owner_reply(m_xcb, xcb_get_selection_owner(m_xcb, atom("CLIPBOARD")), nullptr));
    return answer ? answer->owner : 0;
}

std::optional<WindowInfo> DesktopSession::activeWindow() const
{
    if (!m_xcb)
        return std::nullopt;
    const xcb_window_t root = rootWindow();
    const QList<quint32> active = words(property(root, "_NET_ACTIVE_WINDOW"));
    // With no window active, the property may be absent or hold XCB_NONE.
    if (active.isEmpty() || active.first() == XCB_NONE)
        return std::nullopt;
    return describe(active.first());
}

QList<WindowInfo> DesktopSession::windows() const
{
    QList<WindowInfo> list;
    if (!m_xcb)
        return list;
    const xcb_window_t root = rootWindow();
    // A window may have gone since the list was read, in which case describe() gives nothing;
    // windows that are not viewable are left out as well.
    for (const quint32 window : words(property(root, "_NET_CLIENT_LIST")))
        if (const auto info = describe(window); info && info->mapped)
            list.append(*info);
    // Menus and tooltips stay children of the root window; the window manager's frames have no class.
    for (const quint32 window : children(root))
        if (const auto info = describe(window); info && info->mapped && info->overrideRedirect
                                                && !info->className.isEmpty())
            list.append(*info);
    return list;
}

std::optional<WindowInfo> DesktopSession::waitForWindow(const std::function<bool(const WindowInfo&)>& matches,
                                                        std::chrono::milliseconds bound) const
{
    std::optional<WindowInfo> found;
    // The result of the wait is not needed, because `found` is set only on a match. The first
    // match in the order of windows() wins, with managed windows before menus and tooltips.
    waitUntil(
        [&] {
            for (const WindowInfo& window : windows())
                if (matches(window)) {
                    found = window;
                    return true;
                }
            return false;
        },
        bound);
    return found;
}

std::optional<WindowInfo> DesktopSession::waitForWindowTitled(const QString& title) const
{
    return waitForWindow([&](const WindowInfo& window) { return window.title == title; });
}

std::optional<WindowInfo> DesktopSession::waitForWindowOfClass(const QString& className) const
{
    return waitForWindow([&](const WindowInfo& window) { return window.className == className; });
}

bool DesktopSession::waitForTrayIcon(const TestProgram& program, const QString& className) const
{
    const auto inTray = [&] {
        for (const WindowInfo& icon : trayIcons())
            if (icon.pid == program.pid() || icon.className == className)
                return true;
        return false;
    };
    // Also stops when the program ends, so a crash does not use up the full wait. The tray is then
    // looked at once more for the answer.
    waitUntil([&] { return inTray() || !program.isRunning(); });
    return inTray();
}

QList<WindowInfo> DesktopSession::trayIcons() const
{
    // Embedded windows: XEmbed clients below the root's children that the window manager does not manage.
    QList<WindowInfo> icons;
    if (!m_xcb)
        return icons;
    const xcb_window_t root = rootWindow();
    const QList<quint32> managed = words(property(root, "_NET_CLIENT_LIST"));
    QList<quint32> level = children(root);
    // Goes down the window tree one level at a time. The root's own children are only starting
    // points: a window counts as an icon from the level below them on, where a tray host has
    // embedded it.
    while (!level.isEmpty()) {
        QList<quint32> next;
        for (const quint32 window : level)
            next += children(window);
        for (const quint32 window : next)
            if (!managed.contains(window) && !property(window, "_XEMBED_INFO").isEmpty())
                if (const auto info = describe(window); info && info->mapped)
                    icons.append(*info);
        level = next;
    }
    return icons;
}

bool DesktopSession::setBackground(const QColor& colour)
{
    if (!m_xcb)
        return false;
    // Xvfb's 24-bit true colour: the pixel is the colour's 0xRRGGBB.
    const quint32 pixel = colour.rgb() & 0xffffffu;
    xcb_change_window_attributes(m_xcb, rootWindow(), XCB_CW_BACK_PIXEL, &pixel);
    // A new background shows only where the window is redrawn; a width and height of 0 clear as
    // far as the window's edges.
    xcb_clear_area(m_xcb, 0, rootWindow(), 0, 0, 0, 0);
    xcb_flush(m_xcb);
    // The top left pixel stands for the whole screen, so no window may cover it, and the colour
    // has to be opaque to compare equal.
    return waitUntil([&] {
        const QImage corner = screenshot(QRect(0, 0, 1, 1));
        return !corner.isNull() && corner.pixelColor(0, 0) == colour;
    });
}

QImage DesktopSession::screenshot(const QRect& region) const
{
    if (!m_xcb)
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
    const QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // A null region means the whole screen. Others are cut to the screen, because X refuses an
    // image request that reaches beyond it, so the result can be smaller than asked for.
    const QRect area = region.isNull() ? whole : region & whole;
    if (area.isEmpty())
        return {};
    auto image = reply(xcb_get_image_reply(m_xcb,
                                           xcb_get_image(m_xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, area.x(),
                                                         area.y(), area.width(), area.height(), ~0u),
                                           nullptr));
    // Xvfb's 24-bit screen keeps a pixel in 32 bits, blue in the lowest byte: Qt's RGB32 less the alpha.
    const qsizetype pixels = qsizetype(area.width()) * area.height();
    // The copy below relies on this exact layout, so any other gives a null image. An area of 10
    // by 10 pixels has to come as 400 bytes.
    if (!image || image->depth != 24 || xcb_get_setup(m_xcb)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || xcb_get_image_data_length(image.get()) != pixels * 4)
        return {};
    QImage result(area.size(), QImage::Format_RGB32);
    const quint32* data = reinterpret_cast<const quint32*>(xcb_get_image_data(image.get()));
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(result.scanLine(y));
        // Rows follow each other without padding: in an area 100 pixels wide, row 2 starts at
        // index 200. RGB32 expects the top byte to be 0xff, which the server's pixels do not
        // guarantee.
        for (int x = 0; x < area.width(); ++x)
            line[x] = data[y * area.width() + x] | 0xff000000u;
    }
    return result;
}
