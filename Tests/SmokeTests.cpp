// Checks that the test harness itself works: a private X server starts and answers, and stops again.
#include "XServer.h"

#include <gtest/gtest.h>

TEST(TestHarness, PrivateXServerAnswersAndStops)
{
    QString display;
    {
        XServer server({.windowManager = true});
        ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
        display = server.display();
        QByteArray out;
        EXPECT_EQ(server.run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 30000, &out), 0);
        EXPECT_TRUE(out.contains("window id")) << out.toStdString();
    }
    QProcess probe;
    probe.start("xprop", {"-display", display, "-root"});
    probe.waitForFinished(30000);
    EXPECT_NE(probe.exitCode(), 0) << "the server is still answering after it was stopped";
}
