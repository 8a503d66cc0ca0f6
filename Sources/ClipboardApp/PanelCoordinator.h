#pragma once
// The history panel's view model and controller. Made on first use by the application model and kept
// for the life of the process; it refers to the model without owning it.
//
// Observable state is Qt signals that fire only on a real change. The results of the search, and the
// day sections made of them, are computed once per change of the query, the scope or the store's items
// (resultsChanged), and then read as often as the views like.
//
// Its state and actions are in PanelCoordinator.cpp; its window side (showing and closing the floating
// panel, HistoryPanel, the actions and scope menus, and the choice of the screen to show on) in
// PanelCoordinatorWindow.cpp; the panel's key table and key monitor in PanelKeys.
#include "MenuEntries.h"
#include "Models.h"
#include "PanelKeys.h"
#include "Workspace.h"

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AppModel;
class HistoryPanel;
class QScreen;

// Holds one preview so that it can live in the preview cache.
class PreviewBox final {
public:
    explicit PreviewBox(ClipPreview preview) : preview(std::move(preview)) {}
    const ClipPreview preview;
};

// A small image of an image item, drawn at half its pixel size.
struct Thumbnail {
    QImage image;    // at most 64 pixels on its longer side, device pixel ratio 2
    QSize pointSize; // half the pixel width and height, rounded down

    friend bool operator==(const Thumbnail&, const Thumbnail&) = default;
};

class PanelCoordinator : public QObject {
    Q_OBJECT
public:
    struct Row {
        int index = 0; // position in the whole result list, from 0
        ClipItem item;
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Section {
        QString id; // "results" for the search section, else the title
        QString title;
        QList<Row> rows;
        friend bool operator==(const Section&, const Section&) = default;
    };

    // The caches' limits.
    static constexpr int previewCountLimit = 40;
    static constexpr int previewCostLimit = 33'554'432; // bytes of PNG and UTF-8 text
    static constexpr int thumbnailCountLimit = 120;
    static constexpr int thumbnailMaxPixelSize = 64;

    // The panel's size, and the room kept free around it on a small screen.
    static constexpr int panelWidth = 720;
    static constexpr int panelHeight = 460;
    static constexpr int panelScreenMargin = 32;
    // Of the height left free above and below the panel, this share lies below it.
    static constexpr double panelFreeShareBelow = 0.64;
    static constexpr int fadeInMs = 120;
    // Where the menus open, from the content's right edge (and bottom or top edge).
    static constexpr int actionsMenuFromRight = 236;
    static constexpr int actionsMenuFromBottom = 50;
    static constexpr int scopeMenuFromRight = 176;
    static constexpr int scopeMenuFromTop = 50;

    static inline const QString resultsSectionID = QStringLiteral("results");
    static inline const QString pinnedLimitMessage = QStringLiteral("Pinned items would exceed your storage limit.");

    explicit PanelCoordinator(AppModel& model, QObject* parent = nullptr);
    ~PanelCoordinator() override;

    AppModel& model() const { return m_model; }

    // Sounds the system beep; replaceable in tests.
    std::function<void()> beep;
    // The modifier keys held now, as the window system reports them; replaceable in tests.
    std::function<Qt::KeyboardModifiers()> heldModifiers;

    // State

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const SearchScope& scope() const { return m_scope; }
    void setScope(const SearchScope& scope);
    const std::optional<QUuid>& selectionID() const { return m_selectionID; }
    void setSelectionID(const std::optional<QUuid>& id);
    // Whether the panel is on screen.
    bool isVisible() const { return m_isVisible; }
    // Of Shift, Control, Option and Command, only Command (Ctrl) is held, as last seen by the panel.
    bool isCommandHeld() const { return m_isCommandHeld; }
    void setCommandHeld(bool held);
    // Where a chosen item is pasted: the application in front when the panel was shown.
    const std::optional<platform::RunningApplication>& targetApp() const { return m_targetApp; }

    // Derived

    // The store's items that the query and scope select, in the store's order.
    const QList<ClipItem>& results() const;
    // The results grouped: one "Results" section while there is a query, else one section per run of
    // items last used on the same day ("Today", "Yesterday", or the date without its year).
    const QList<Section>& sections() const;
    // The selected result; the first result when nothing (or nothing listed) is selected.
    std::optional<ClipItem> selectedItem() const;
    // "Copy to Clipboard", "Paste to <target>" or "Paste".
    QString primaryActionTitle() const;

    // The title of the day an item was last used on, judged against `today`.
    static QString dayTitle(const QDate& day, const QDate& today);

    // Actions

    // Moves the selection by a signed number of rows, stopping at the first and last row.
    void moveSelection(int step);
    // Copies back the n-th result (from 1) and pastes it; beeps when there is no such result.
    void quickSelect(int number);
    // Copies back the selected item, as plain text or not, and pastes it into the target or only copies
    // it; beeps when nothing is selected.
    void retrieveSelection(bool plain, bool paste);
    // Deletes the item and selects the row that takes its place (the last row when it was the last).
    void deleteItem(const ClipItem& item);
    // Pins or unpins the item; a refusal for the pinned limit is told with a toast, any other failure
    // with the beep.
    void togglePin(const ClipItem& item);

    // The item's preview, through the cache; none when it cannot be read.
    std::optional<ClipPreview> preview(const QUuid& id);
    // A thumbnail of an image item's preview, through the cache; none without an image.
    std::optional<Thumbnail> thumbnail(const QUuid& id);
    // What the caches hold now.
    int cachedPreviewCount() const { return int(m_previews.count()); }
    int cachedThumbnailCount() const { return int(m_thumbnails.count()); }

    // Window

    // Remembers the target, resets the panel's state, places the panel and shows it with the keyboard.
    void show();
    // Hides the panel and empties the caches.
    void close();
    // Pops up the actions menu of the selected item; beeps when nothing is selected.
    void showActionsMenu();
    // Pops up the scope menu.
    void showScopeMenu();
    // The scope menu: "All Items", "Pinned", the collections, "Manage Collections…".
    QList<MenuEntry> scopeMenuEntries();

    // The panel window; null until the first showing.
    HistoryPanel* panel() const;

    // Acts on a key pressed in the panel; true when the key was used (and is swallowed).
    bool handleKey(std::uint16_t keyCode, std::uint32_t carbonModifiers);

    // The panel's frame on a screen's available area (Qt coordinates, y grows downwards).
    static QRect panelFrame(const QRect& visibleFrame);
    // The screen the application works on: the screen of its front-most window; else the screen under
    // the pointer; else the primary screen.
    static QScreen* activeScreen(platform::Workspace& workspace, const std::optional<platform::RunningApplication>& app);
    // The rectangle with whole-pixel edges that contains `rect`.
    static QRect integral(const QRectF& rect);

signals:
    void queryChanged();
    void scopeChanged();
    void selectionIDChanged();
    void isVisibleChanged();
    void isCommandHeldChanged();
    // Emitted on every showing; the panel view focuses its search field.
    void presentationIDChanged();
    void targetAppChanged();
    // The results (and with them the sections) have changed.
    void resultsChanged();

private:
    void invalidateResults();
    void setTargetApp(const std::optional<platform::RunningApplication>& app);
    void setVisible(bool visible);
    HistoryPanel* makePanel();
    void installMonitors();
    // Closes the panel, on the next turn of the event loop, if the keyboard has gone from it to another
    // application.
    void judgeResignation();
    bool isOwnProcess(const platform::RunningApplication& app) const;
    void removeMonitors();
    void systemBeep();
    void popUp(const QList<MenuEntry>& entries, const QPoint& topLeftInContent);

    AppModel& m_model;
    QString m_query;
    SearchScope m_scope;
    std::optional<QUuid> m_selectionID;
    bool m_isVisible = false;
    bool m_isCommandHeld = false;
    qint64 m_presentationID = 0;
    std::optional<platform::RunningApplication> m_targetApp;

    QPointer<HistoryPanel> m_panel;
    // The key monitor, and the watch of the workspace's activations, while the panel is shown.
    std::unique_ptr<PanelKeyMonitor> m_keyMonitor;
    QMetaObject::Connection m_activations;
    // Whether the panel has had the keyboard during the current showing (for the toolkit, or in the
    // window manager's report).
    bool m_hasBeenKey = false;

    mutable std::optional<QList<ClipItem>> m_results;
    mutable std::optional<QList<Section>> m_sections;
    mutable QDate m_sectionsDay; // the day the sections' titles were judged against

    QCache<QUuid, PreviewBox> m_previews;
    QCache<QUuid, Thumbnail> m_thumbnails;
};
