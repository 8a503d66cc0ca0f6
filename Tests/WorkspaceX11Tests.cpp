// The workspace on a real X server: the front application is the owner of the root window's
// _NET_ACTIVE_WINDOW, named by its desktop entry or else by its WM_CLASS.
#include "Workspace.h"
#include "XConnection.h"
#include "XServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Another application's window, made on the server by hand: its WM_CLASS and _NET_WM_PID.
xcb_window_t makeWindow(platform::XConnection& x, const QByteArray& wmClass, quint32 pid)
{
    const xcb_window_t window = xcb_generate_id(x.get());
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        wmClass.size(), wmClass.constData());
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    return window;
}

// What a window manager does when a window becomes active.
void activate(platform::XConnection& x, xcb_window_t window)
{
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
                        32, 1, &window);
    // A round trip, so the server has the property before the workspace asks.
    x.reply(xcb_get_input_focus_reply, xcb_get_input_focus(x.get()));
}

TEST(LinuxWorkspace, TheFrontApplicationIsTheOwnerOfTheActiveWindow)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath("home/applications"));
    ASSERT_TRUE(QDir(data.path()).mkpath("system"));
    qputenv("XDG_DATA_HOME", data.filePath("home").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", data.filePath("system").toLocal8Bit());

    XServer server;
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    server.exportDisplay();
    platform::XConnection x(server.display().toLocal8Bit());
    ASSERT_TRUE(x.isConnected());
    platform::Workspace& workspace = platform::sharedWorkspace();

    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt) << "no window is active yet";

    const quint32 pid = quint32(getpid());
    activate(x, makeWindow(x, QByteArray("notes\0Notes\0", 12), pid));
    platform::RunningApplication expected{std::nullopt, QStringLiteral("Notes"), pid};
    EXPECT_EQ(workspace.frontmostApplication(), expected) << "without a desktop entry: the class name";

    QFile entry(data.filePath("home/applications/org.example.Notebook.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Notebook\nExec=notebook %U\nStartupWMClass=Notes\n");
    entry.close();
    expected = {QStringLiteral("org.example.Notebook"), QStringLiteral("Notebook"), pid};
    EXPECT_EQ(workspace.frontmostApplication(), expected) << "the desktop entry names it";

    // Another window becomes active.
    activate(x, makeWindow(x, QByteArray("editor\0Editor\0", 14), 4242));
    expected = {std::nullopt, QStringLiteral("Editor"), 4242};
    EXPECT_EQ(workspace.frontmostApplication(), expected);
}

} // namespace
