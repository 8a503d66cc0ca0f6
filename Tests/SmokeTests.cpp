// Checks that the test harness itself works: a private X server starts and answers, and stops again.
#include "XServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

TEST(TestHarness, PrivateXServerAnswersAndStops)
{
    QList<qint64> started;
    {
        XServer server({.windowManager = true});
        ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
        QByteArray out;
        EXPECT_EQ(server.run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 30000, &out), 0);
        EXPECT_TRUE(out.contains("window id")) << out.toStdString();
        started = server.processIds();
        EXPECT_EQ(started.size(), 2) << "Xvfb and openbox";
    }
    // Judged by process id: another test may already have a new server on the same display number.
    for (const qint64 pid : started)
        EXPECT_TRUE(::kill(pid_t(pid), 0) == -1 && errno == ESRCH) << "process " << pid << " is still there";
}
