// Checks that the test harness itself works: a private X server starts and answers, and stops again.
#include "XServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(TestHarness, PrivateXServerAnswersAndStops)
{
    // A mark on the root window tells this server from another that takes its display number as soon as
    // it is free, as servers of tests running beside this one do.
    const QString mark = QStringLiteral("server-%1").arg(QCoreApplication::applicationPid());
    QString display;
    {
        XServer server({.windowManager = true});
        ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
        display = server.display();
        QByteArray out;
        EXPECT_EQ(server.run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 30000, &out), 0);
        EXPECT_TRUE(out.contains("window id")) << out.toStdString();
        ASSERT_EQ(server.run("xprop", {"-root", "-f", "CORVANE_HARNESS_MARK", "8s", "-set", "CORVANE_HARNESS_MARK", mark},
                             30000),
                  0);
        ASSERT_EQ(server.run("xprop", {"-root", "CORVANE_HARNESS_MARK"}, 30000, &out), 0);
        ASSERT_TRUE(out.contains(mark.toUtf8())) << out.toStdString();
    }
    QProcess probe;
    probe.start("xprop", {"-display", display, "-root", "CORVANE_HARNESS_MARK"});
    probe.waitForFinished(30000);
    const QByteArray out = probe.readAllStandardOutput();
    EXPECT_FALSE(probe.exitCode() == 0 && out.contains(mark.toUtf8())) << "the server is still answering after it was stopped";
}
