#pragma once
// The floating history panel's root view: the search bar with the scope button, the notice strips, the
// result list beside the preview pane (or an empty state), and the action bar with the status line, the
// primary action and the Actions button. It keeps no state of its own beyond the search field's focus:
// everything it shows is read from the panel coordinator, the application model, the history store and
// the privacy filter, and every control hands its work to them.
//
// Changes of that state are gathered and shown together on the next turn of the event loop, before the
// panel is drawn again, so one keystroke rebuilds the list once.
#include "PanelViewPresenter.h"
#include "Theme.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppModel;
class EmptyState;
class PanelCoordinator;
class PreviewPane;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class ResultListView;
class StyledButton;
class SymbolView;
class ThemedLabel;

// A full-width notice strip: a symbol, the text (wrapped, never cut), and an optional trailing button,
// on the tint at opacity 0.07, ending in a hairline.
class Banner : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString title;
        std::function<void()> handler;
    };

    Banner(const QString& symbol, const DynamicColor& tint, const QString& text, std::optional<Action> action = {},
           QWidget* parent = nullptr);
    QString text() const;
    StyledButton* actionButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DynamicColor m_tint;
    ThemedLabel* m_text;
    StyledButton* m_button = nullptr;
};

// The action bar's status: a 6-pixel dot and the status text.
class StatusIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StatusIndicator(QWidget* parent = nullptr);
    void setStatus(const PanelViewPresenter::Status& status);
    const PanelViewPresenter::Status& status() const { return m_status; }
    QColor dotColour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PanelViewPresenter::Status m_status{{}, CaptureState::off};
};

class PanelView : public QWidget {
    Q_OBJECT
public:
    // Layout, in device-independent pixels.
    static constexpr int searchBarHeight = 60;
    static constexpr int listWidth = 300;
    static constexpr int actionBarHeight = 46;
    static constexpr qreal cornerRadius = 16;
    // Time-dependent content (the pause notice, the status line, the rows' times) is evaluated again
    // this often while the panel is shown.
    static constexpr int timelineMs = 30'000;

    PanelView(PanelCoordinator& panel, AppModel& model, QWidget* parent = nullptr);
    ~PanelView() override;

    // Shows what changed now rather than on the next turn of the event loop.
    void refresh();

    // The parts, for tests, the gallery and measurements.
    QLineEdit* searchField() const { return m_search; }
    StyledButton* scopeButton() const { return m_scope; }
    QString scopeTitle() const;
    QString scopeSymbol() const;
    QList<Banner*> banners() const;
    // The empty state shown now; null while the list shows.
    EmptyState* emptyState() const;
    ResultListView* list() const { return m_list; }
    PreviewPane* preview() const { return m_preview; }
    bool isShowingList() const;
    StyledButton* primaryButton() const { return m_primary; }
    StyledButton* actionsButton() const { return m_actions; }
    StatusIndicator* statusIndicator() const { return m_status; }
    QTimer* timeline() const { return m_timeline; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildSearchBar(QVBoxLayout* layout);
    void buildActionBar(QVBoxLayout* layout);
    // Asks for a refresh on the next turn of the event loop; `sections` when the results changed.
    void scheduleRefresh(bool sections = false);
    void refreshBanners();
    void refreshContent();
    void refreshSelection();
    void refreshScope();
    void refreshActionBar();
    void focusSearch();

    PanelCoordinator& m_panel;
    AppModel& m_model;

    QLineEdit* m_search = nullptr;
    StyledButton* m_scope = nullptr;
    SymbolView* m_scopeSymbol = nullptr;
    ThemedLabel* m_scopeTitle = nullptr;
    QWidget* m_bannerArea = nullptr;
    QVBoxLayout* m_bannerLayout = nullptr;
    QList<PanelViewPresenter::Banner> m_shownBanners;
    bool m_bannersShown = false;
    QStackedWidget* m_content = nullptr;
    QWidget* m_results = nullptr;
    ResultListView* m_list = nullptr;
    PreviewPane* m_preview = nullptr;
    QPointer<EmptyState> m_empty;
    std::optional<PanelViewPresenter::EmptyStateContent> m_shownEmpty;
    StatusIndicator* m_status = nullptr;
    StyledButton* m_primary = nullptr;
    StyledButton* m_actions = nullptr;
    QWidget* m_border = nullptr;
    QTimer* m_timeline = nullptr;

    bool m_refreshPending = false;
    bool m_sectionsChanged = true;
};
