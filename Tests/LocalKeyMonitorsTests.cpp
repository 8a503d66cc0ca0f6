// Local key-down monitors on Qt's offscreen platform: each press is offered once, newest monitor first,
// before the window handles it; a consumed press reaches no widget.
#include "LocalKeyMonitors.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class LocalKeyMonitorsTest : public ::testing::Test {
protected:
    QWidget window;
    QLineEdit* field = new QLineEdit;
    std::vector<LocalKeyMonitors::Token> tokens;

    void SetUp() override
    {
        window.setObjectName("practice");
        (new QVBoxLayout(&window))->addWidget(field);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
    }
    void TearDown() override
    {
        for (auto token : tokens)
            LocalKeyMonitors::remove(token);
    }
    void add(LocalKeyMonitors::Handler handler)
    {
        const auto token = LocalKeyMonitors::add(std::move(handler));
        ASSERT_TRUE(token.has_value());
        tokens.push_back(*token);
    }
};

TEST_F(LocalKeyMonitorsTest, APressIsOfferedOnceNewestFirstAndAConsumedOneReachesNoWidget)
{
    QStringList calls;
    add([&](QKeyEvent& event, QWindow* w) {
        calls << QStringLiteral("old %1 %2").arg(event.text(), LocalKeyMonitors::identifier(w));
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

TEST_F(LocalKeyMonitorsTest, AHandlerMayRemoveItselfAndRemovedMonitorsHearNothing)
{
    int first = 0, second = 0;
    add([&](QKeyEvent&, QWindow*) {
        ++first;
        return false;
    });
    const LocalKeyMonitors::Token firstToken = tokens.back();
    add([&](QKeyEvent&, QWindow*) {
        ++second;
        LocalKeyMonitors::remove(tokens.back());
        LocalKeyMonitors::remove(firstToken);
        return false;
    });
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0); // removed by the newer handler before its turn came
    EXPECT_EQ(field->text(), "aa");
    LocalKeyMonitors::remove(12345678); // unknown tokens are ignored
}

TEST(LocalKeyMonitors, TheIdentifierIsTheWindowsObjectName)
{
    EXPECT_TRUE(LocalKeyMonitors::identifier(nullptr).isEmpty());
    QWidget unnamed;
    unnamed.show();
    EXPECT_TRUE(LocalKeyMonitors::identifier(unnamed.windowHandle()).isEmpty());
    QWidget named;
    named.setObjectName("onboarding");
    named.show();
    EXPECT_EQ(LocalKeyMonitors::identifier(named.windowHandle()), "onboarding");
    EXPECT_EQ(LocalKeyMonitors::widgetOf(named.windowHandle()), &named);
}

} // namespace
