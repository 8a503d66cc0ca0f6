// The lookups of installed applications that the program makes as the desktop is used, with the desktop
// entries of a small desktop (63 applications) and of a full one (563):
// - BM_FrontmostApplication: the front application on a private X server, named from its window and
//   desktop entry. Every capture asks it once (the copy's source), every panel opening once (the paste
//   target) and every window switch once (the activation report).
// - BM_EntryForWindow: the desktop-entry part of that, for a window whose application has no entry (every
//   rule is tried) and for one found by its window class.
// - BM_EntryById: an application by its id (a source marker's application, an item's icon, whether the
//   paste target is a terminal).
// - BM_Applications: the whole list, as the "Add App…" picker shows it.
// The entries are generated (Support/DesktopEntryFiles.h) into private XDG data folders.
#include "DesktopEntries.h"
#include "Support/DesktopEntryFiles.h"
#include "Workspace.h"
#include "XConnection.h"
#include "XServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QTemporaryDir* data = nullptr;
std::optional<XServer>* privateServer = nullptr;

// The private X server of the front-application measurements, started on first use.
XServer& server()
{
    if (!*privateServer) {
        privateServer->emplace();
        (*privateServer)->exportDisplay();
    }
    return **privateServer;
}

// $XDG_DATA_HOME with no entries of its own; $XDG_DATA_DIRS with 63 entries, and 500 more when asked.
void useEntries(benchmark::State& state)
{
    const bool full = state.range(0) > 63;
    qputenv("XDG_DATA_HOME", data->filePath("home").toLocal8Bit());
    QByteArray dirs = data->filePath("usual").toLocal8Bit();
    if (full)
        dirs += ":" + data->filePath("extra").toLocal8Bit();
    qputenv("XDG_DATA_DIRS", dirs);
    const std::size_t installed = platform::DesktopEntries::shared().applications().size();
    if (installed != std::size_t(state.range(0)))
        state.SkipWithError("the entries are not all installed");
}

void BM_EntryForWindow(benchmark::State& state)
{
    useEntries(state);
    const bool found = state.range(1) != 0;
    // Found: the last entry's window class. Not found: a program with no entry, as xterm has none here.
    const QString instance = found ? QStringLiteral("usual-app-62") : QStringLiteral("notes");
    const QString wmClass = found ? QStringLiteral("UsualApplication62") : QStringLiteral("Notes");
    const QString executable = found ? QStringLiteral("usual-app-62") : QStringLiteral("notes");
    for (auto _ : state) {
        const std::optional<platform::DesktopEntry> entry =
            platform::DesktopEntries::shared().entryForWindow(instance, wmClass, executable);
        if (entry.has_value() != found)
            state.SkipWithError("wrong entry");
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_EntryForWindow)->ArgNames({"entries", "found"})->ArgsProduct({{63, 563}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_EntryById(benchmark::State& state)
{
    useEntries(state);
    for (auto _ : state) {
        const std::optional<platform::DesktopEntry> entry =
            platform::DesktopEntries::shared().entry(QStringLiteral("org.example.Usual40"));
        if (!entry)
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_EntryById)->ArgName("entries")->Arg(63)->Arg(563)->Unit(benchmark::kMicrosecond);

void BM_Applications(benchmark::State& state)
{
    useEntries(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::DesktopEntries::shared().applications());
}
BENCHMARK(BM_Applications)->ArgName("entries")->Arg(63)->Arg(563)->Unit(benchmark::kMicrosecond);

// Another application's window, active: its WM_CLASS, and the X server's process as its _NET_WM_PID (a real
// process, whose program has no desktop entry).
void BM_FrontmostApplication(benchmark::State& state)
{
    useEntries(state);
    if (!server().isRunning()) {
        state.SkipWithError("no X server");
        return;
    }
    platform::XConnection x(server().display().toLocal8Bit());
    const xcb_window_t window = xcb_generate_id(x.get());
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray wmClass("notes\0Notes\0", 12);
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        wmClass.size(), wmClass.constData());
    const quint32 pid = quint32(server().processIds().value(0));
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                        1, &window);
    x.reply(xcb_get_input_focus_reply, xcb_get_input_focus(x.get()));
    for (auto _ : state) {
        const std::optional<platform::RunningApplication> front = platform::sharedWorkspace().frontmostApplication();
        if (!front || front->windowID != window || front->localizedName != QStringLiteral("Notes"))
            state.SkipWithError("not the window made here");
        benchmark::DoNotOptimize(front);
    }
    xcb_destroy_window(x.get(), window);
    x.flush();
}
BENCHMARK(BM_FrontmostApplication)->ArgName("entries")->Arg(63)->Arg(563)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir().mkpath(folder.filePath("home/applications"))
        || !benchmarks::writeDesktopEntries(folder.filePath("usual/applications"), QStringLiteral("Usual"), 63)
        || !benchmarks::writeDesktopEntries(folder.filePath("extra/applications"), QStringLiteral("Extra"), 500))
        return 1;
    data = &folder;
    std::optional<XServer> xserver; // stopped before the application object goes
    privateServer = &xserver;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
