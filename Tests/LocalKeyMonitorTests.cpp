// Local key monitors on Qt's offscreen platform: each press is offered newest monitor first, before the
// window or widget it is sent to handles it; a consumed press reaches no widget.
#include "LocalKeyMonitor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class LocalKeyMonitorTest : public ::testing::Test {
protected:
    QWidget window;
    QLineEdit* field = new QLineEdit;
    std::vector<std::unique_ptr<LocalKeyMonitor>> monitors;

    void SetUp() override
    {
        window.setObjectName("practice");
        (new QVBoxLayout(&window))->addWidget(field);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
    }
    // A monitor of key presses as they reach their windows.
    void add(std::function<bool(QKeyEvent& event, QWindow* window)> handler)
    {
        monitors.push_back(std::make_unique<LocalKeyMonitor>(
            LocalKeyMonitor::keyPress, LocalKeyMonitor::windows, [handler](QEvent& event, QObject* receiver) {
                return handler(static_cast<QKeyEvent&>(event), static_cast<QWindow*>(receiver));
            }));
    }
};

TEST_F(LocalKeyMonitorTest, APressIsOfferedOnceNewestFirstAndAConsumedOneReachesNoWidget)
{
    QStringList calls;
    add([&](QKeyEvent& event, QWindow* w) {
        calls << QStringLiteral("old %1 %2").arg(event.text(), LocalKeyMonitor::identifier(w));
        return false;
    });
    add([&](QKeyEvent& event, QWindow*) {
        calls << QStringLiteral("new %1").arg(event.text());
        return event.key() == Qt::Key_B;
    });
    // Up is not used by a line edit: it travels on to the window, and still reaches the monitors once.
    QTest::keyClick(window.windowHandle(), Qt::Key_Up);
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    QTest::keyClick(window.windowHandle(), Qt::Key_B);
    EXPECT_EQ(calls, QStringList({"new ", "old  practice", "new a", "old a practice", "new b"}));
    EXPECT_EQ(field->text(), "a");
}

TEST_F(LocalKeyMonitorTest, AHandlerMayRemoveItselfAndRemovedMonitorsHearNothing)
{
    const int before = LocalKeyMonitor::count();
    int first = 0, second = 0;
    add([&](QKeyEvent&, QWindow*) {
        ++first;
        return false;
    });
    add([&](QKeyEvent&, QWindow*) {
        ++second;
        monitors.clear(); // its own monitor and the older one
        return false;
    });
    EXPECT_EQ(LocalKeyMonitor::count(), before + 2);
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0); // removed by the newer handler before its turn came
    EXPECT_EQ(field->text(), "aa");
    EXPECT_EQ(LocalKeyMonitor::count(), before);
}

TEST(LocalKeyMonitor, TheIdentifierIsTheWindowsObjectName)
{
    EXPECT_TRUE(LocalKeyMonitor::identifier(nullptr).isEmpty());
    QWidget unnamed;
    unnamed.show();
    EXPECT_TRUE(LocalKeyMonitor::identifier(unnamed.windowHandle()).isEmpty());
    QWidget named;
    named.setObjectName("onboarding");
    named.show();
    EXPECT_EQ(LocalKeyMonitor::identifier(named.windowHandle()), "onboarding");
    EXPECT_EQ(LocalKeyMonitor::widgetOf(named.windowHandle()), &named);
}

TEST_F(LocalKeyMonitorTest, AMonitorOfWidgetsSeesAPressAtEveryWidgetItReachesAndOnlyTheKindsItAskedFor)
{
    QList<QObject*> receivers;
    QList<QEvent::Type> types;
    const LocalKeyMonitor monitor(LocalKeyMonitor::keyPress | LocalKeyMonitor::keyRelease, LocalKeyMonitor::widgets,
                                  [&](QEvent& event, QObject* receiver) {
                                      receivers << receiver;
                                      types << event.type();
                                      return false;
                                  });
    // Up is not used by a line edit: it goes on to the field's parent.
    QTest::keyPress(window.windowHandle(), Qt::Key_Up);
    EXPECT_EQ(receivers, QList<QObject*>({field, &window}));
    EXPECT_EQ(types, QList<QEvent::Type>({QEvent::KeyPress, QEvent::KeyPress}));
    receivers.clear();
    types.clear();
    QTest::keyRelease(field, Qt::Key_A);
    EXPECT_EQ(receivers.value(0), field);
    EXPECT_EQ(types.value(0), QEvent::KeyRelease);
}

TEST_F(LocalKeyMonitorTest, AMonitorOfWindowsAndWidgetsTakesAPressWhereItFirstArrivesAndCanKeepShortcutsOff)
{
    int shortcuts = 0;
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &window);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(shortcuts, 1);

    QList<QObject*> receivers;
    const LocalKeyMonitor monitor(LocalKeyMonitor::keyPress | LocalKeyMonitor::shortcutOverride,
                                  LocalKeyMonitor::windows | LocalKeyMonitor::widgets,
                                  [&](QEvent& event, QObject* receiver) {
                                      if (event.type() == QEvent::KeyPress)
                                          receivers << receiver;
                                      else
                                          event.accept();
                                      return true;
                                  });
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    EXPECT_EQ(shortcuts, 1);
    // Ctrl and K at the field they were sent to, A at its window; each once.
    EXPECT_EQ(receivers, QList<QObject*>({field, field, window.windowHandle()}));
    EXPECT_TRUE(field->text().isEmpty());
}

} // namespace
