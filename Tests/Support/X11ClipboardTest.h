#pragma once
// The fixture of the tests on a real X11 CLIPBOARD: a private X server for the test program, our system
// pasteboard on it, and other applications (the selection-owner fixture) that copy to it, each logging
// the targets it is asked for.
#include "ClipboardOwner.h"
#include "SystemPasteboard.h"
#include "X11Pasteboard.h"
#include "XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

class X11ClipboardTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        server = new XServer;
        server->exportDisplay();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server->isRunning()) << server->errorText().toStdString();
        ASSERT_TRUE(logDir.isValid());
        x11 = std::make_unique<platform::X11Pasteboard>(server->display().toLocal8Bit());
        ASSERT_TRUE(x11->isConnected());
        pasteboard = std::make_unique<SystemPasteboard>(*x11);
    }
    void TearDown() override
    {
        for (QProcess* owner : owners) {
            owner->kill();
            owner->waitForFinished(3000);
        }
    }

    // Starts the fixture owner with these arguments and waits until it owns the selection and we have
    // seen the new owner. Every target it is asked for goes to requestLog().
    QProcess* startOwner(QStringList arguments)
    {
        const qint64 before = pasteboard->changeCount();
        arguments << "--log" << logPath();
        QProcess* owner = startClipboardOwner(*server, arguments);
        EXPECT_NE(owner, nullptr) << "the owner did not take the clipboard";
        if (owner)
            owners.append(owner);
        EXPECT_TRUE(waitForCountChange(before));
        return owner;
    }

    // xclip copies the bytes of a file under one target, and serves them (in the foreground) until it is
    // stopped; returns once we have seen the new owner.
    QProcess* copyFileWithXclip(const QString& target, const QString& path)
    {
        const qint64 before = pasteboard->changeCount();
        QProcess* xclip = server->start("xclip", {"-selection", "clipboard", "-t", target, "-i", path, "-quiet"});
        owners.append(xclip);
        EXPECT_TRUE(waitForCountChange(before)) << "xclip did not take the clipboard";
        return xclip;
    }

    bool waitForCountChange(qint64 before)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) { // generous: it ends as soon as the count moves
            if (pasteboard->changeCount() != before)
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return false;
    }

    // Has an owner started with "--retake input" copy the line, with its same window, until our count
    // moves: a copy within the server's same millisecond as the one before is the same state to it.
    bool copyAgain(QProcess* owner, const QByteArray& line)
    {
        const qint64 before = pasteboard->changeCount();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) { // generous: it ends as soon as the count moves
            owner->write(line + "\n");
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 200) {
                if (pasteboard->changeCount() != before)
                    return true;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        return false;
    }

    QString logPath() const { return logDir.filePath("requests.log"); }
    // Waits until an owner has been asked for the target.
    bool waitUntilLogged(const QString& target)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000 && !requestLog().contains(target)) // generous: ends when it is asked
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return requestLog().contains(target);
    }
    QStringList requestLog() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Runs another client to completion while our event loop keeps serving the selection.
    static QByteArray runServed(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
    {
        QProcess process;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit); // generous: the loop ends when the process does
        process.start(program, arguments);
        if (process.waitForStarted(5000) && process.state() != QProcess::NotRunning)
            loop.exec();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
        if (exitCode)
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return process.readAllStandardOutput();
    }
    static QByteArray pasteWithXclip(const QString& target, int* exitCode = nullptr)
    {
        return runServed("xclip", {"-selection", "clipboard", "-o", "-t", target}, exitCode);
    }

    static inline XServer* server = nullptr;
    QTemporaryDir logDir;
    std::unique_ptr<platform::X11Pasteboard> x11;
    std::unique_ptr<SystemPasteboard> pasteboard;
    QList<QProcess*> owners;
};

