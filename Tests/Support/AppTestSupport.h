#pragma once
// The application model on test doubles: preferences, keychain, hot keys, pasteboard, workspace,
// session events, trust check and login item all in memory, and the history in a temporary folder.
#include "AppModel.h"
#include "Accessibility.h"
#include "FakeHotKeyCenter.h"
#include "Doubles/FakeKeyEvents.h"
#include "Doubles/FakeURLOpener.h"
#include "FakePasteboard.h"
#include "LoginItem.h"
#include "MemoryKeychain.h"
#include "MemoryUserDefaults.h"
#include "FakeSessionEvents.h"
#include "FakeWorkspace.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

class FakeAccessibility : public platform::Accessibility {
public:
    bool trusted = true;
    QList<bool> prompts; // the prompt flag of every question
    bool isProcessTrusted(bool prompt) override
    {
        prompts.append(prompt);
        return trusted;
    }
};

class FakeLoginItem : public platform::LoginItem {
public:
    Status current = Status::notRegistered;
    std::optional<QString> failure; // every change fails with this description
    Status status() override { return current; }
    void registerItem() override
    {
        if (failure)
            throw platform::LoginItemError(*failure);
        current = Status::enabled;
    }
    void unregisterItem() override
    {
        if (failure)
            throw platform::LoginItemError(*failure);
        current = Status::notRegistered;
    }
};

// Everything a model needs, kept by the test so it can look at and change the doubles.
struct AppDoubles {
    static constexpr qint64 ownProcess = 4242;

    QTemporaryDir home;
    std::shared_ptr<platform::MemoryUserDefaults> defaults = std::make_shared<platform::MemoryUserDefaults>();
    std::shared_ptr<platform::FakeHotKeyCenter> hotKeys = std::make_shared<platform::FakeHotKeyCenter>();
    std::shared_ptr<platform::MemoryKeychain> keychain = std::make_shared<platform::MemoryKeychain>();
    std::shared_ptr<platform::FakePasteboard> pasteboard = std::make_shared<platform::FakePasteboard>();
    platform::FakeWorkspace workspace;
    platform::FakeSessionEvents sessionEvents;
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<platform::FakeKeyEvents> keyEvents = std::make_shared<platform::FakeKeyEvents>();
    std::shared_ptr<platform::FakeURLOpener> urlOpener = std::make_shared<platform::FakeURLOpener>();

    AppEnvironment environment()
    {
        AppEnvironment e;
        e.defaults = defaults;
        e.hotKeys = hotKeys;
        e.keychain = keychain;
        e.applicationSupportDirectory = home.path();
        e.pasteboard = pasteboard;
        e.workspace = &workspace;
        e.sessionEvents = &sessionEvents;
        e.accessibility = accessibility;
        e.loginItem = loginItem;
        e.keyEvents = keyEvents;
        e.urlOpener = urlOpener;
        e.updaterFactory = [](const QUrl&, const QString&) { return std::unique_ptr<platform::UpdaterController>(); };
        e.processIdentifier = ownProcess;
        return e;
    }

    // The history folder of the placeholder bundle.
    QString historyFolder() const { return home.filePath(BrandConfig::placeholderBundleIdentifier); }
    QString databasePath() const { return historyFolder() + QStringLiteral("/History.sqlite"); }
};

// Capture as a launch after a finished onboarding leaves it: running when the stored switch is on.
inline void runCaptureAsStored(AppModel& model)
{
    if (model.monitoringEnabled())
        model.monitor().start(false);
}

// A running timer's interval passing, without waiting for it: its timeout, now.
inline void elapse(const QTimer* timer)
{
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive()) << "the timer is not running";
    ASSERT_TRUE(QMetaObject::invokeMethod(const_cast<QTimer*>(timer), "timeout", Qt::DirectConnection));
}
