#pragma once
// The panel and paste coordinators on the application model's test doubles: a store on a clock the test
// sets, a panel view with a search field, display settings set by hand, and beeps counted.
#include "AppModel.h"
#include "AppTestSupport.h"
#include "FakeDisplaySettings.h"
#include "HistoryPanel.h"
#include "HistoryStoreSupport.h"
#include "PanelCoordinator.h"
#include "PasteCoordinator.h"
#include "ViewFactory.h"
#include "WindowCoordinator.h"

#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <gtest/gtest.h>

// Views whose panel view is a bare search field bound to the panel's query.
class SearchFieldViews : public PlaceholderViews {
public:
    QWidget* makePanelView(PanelCoordinator& panel) override
    {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("search"));
        QObject::connect(field, &QLineEdit::textEdited, &panel, &PanelCoordinator::setQuery);
        QObject::connect(&panel, &PanelCoordinator::queryChanged, field, [field, &panel] {
            if (field->text() != panel.query())
                field->setText(panel.query());
        });
        QObject::connect(&panel, &PanelCoordinator::presentationIDChanged, field, [field] { field->setFocus(); });
        return field;
    }
};

class PanelTest : public ::testing::Test {
protected:
    AppDoubles doubles;
    ManualClock clock;
    platform::FakeDisplaySettings display;
    std::shared_ptr<PlaceholderViews> views = std::make_shared<SearchFieldViews>();
    std::unique_ptr<AppModel> model;
    int beeps = 0;
    QLocale previousLocale;

    void SetUp() override
    {
        platform::DisplaySettings::setShared(&display);
        display.setReduceMotion(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void TearDown() override
    {
        model.reset();
        platform::DisplaySettings::setShared(nullptr);
        QLocale::setDefault(previousLocale);
    }

    // The model, its history on the test's clock: in memory, or in a file in the doubles' folder.
    AppModel& make(bool persistent = false)
    {
        AppEnvironment environment = doubles.environment();
        environment.views = views;
        const ManualClock storeClock = clock;
        environment.openStore = [storeClock, persistent](const QString& folder, KeyStore&, const HistoryLimits& limits) {
            std::optional<QString> path;
            if (persistent) {
                QDir().mkpath(folder);
                path = QDir(folder).filePath(HistoryStore::databaseFileName);
            }
            return std::make_unique<HistoryStore>(path, testKey(), limits, storeClock.clock());
        };
        model = std::make_unique<AppModel>(environment);
        model->panel().beep = [this] { ++beeps; };
        return *model;
    }

    PanelCoordinator& panel() { return model->panel(); }
    HistoryStore& store() { return model->store(); }

    // Adds a text last used at `at` (local time); returns its id.
    QUuid addText(const QString& text, const QDateTime& at = QDateTime())
    {
        if (at.isValid())
            *clock.current = at.toUTC();
        else
            clock.advance(1000);
        return store().add(textClip(text));
    }
    QUuid addClip(const CapturedClip& clip)
    {
        clock.advance(1000);
        return store().add(clip);
    }

    ClipItem item(const QUuid& id)
    {
        for (const ClipItem& entry : store().items())
            if (entry.id == id)
                return entry;
        ADD_FAILURE() << "no item " << id.toString().toStdString();
        return store().items().first();
    }

    QStringList resultTitles()
    {
        QStringList titles;
        for (const ClipItem& entry : panel().results())
            titles.append(entry.summary.title);
        return titles;
    }

    // The texts the fake clipboard was given, one per write.
    QStringList writtenTexts()
    {
        QStringList texts;
        for (const auto& write : doubles.pasteboard->writes())
            texts.append(write.isEmpty() ? QString()
                                         : QString::fromUtf8(write.first().value(QStringLiteral("public.utf8-plain-text"))));
        return texts;
    }
};
