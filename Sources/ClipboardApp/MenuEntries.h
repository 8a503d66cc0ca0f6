#pragma once
// Menus described as plain data. A menu is a list of MenuEntry values (titles, key equivalents,
// enabled states, check marks, handlers, separators and submenus) decided by plain functions that tests
// read without a display; makeMenu turns such a list into a QMenu of ClosureMenuItems.
//
// The actions on one history item are described once, by ItemActionList::entries: the panel's actions
// menu (Ctrl+K and the Actions button) and a result row's context menu are both built from that list,
// so the two cannot drift apart.
#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class ClipItem;
class PanelCoordinator;
class QMenu;
class QWidget;
class ViewFactory;

struct MenuEntry {
    enum class Kind { action, separator, submenu };

    Kind kind = Kind::action;
    QString title;
    // The key equivalent a menu shows beside the title: the key's character ("\r" Return, "\b" the Delete
    // key, "p"), empty for none, with its modifiers (Ctrl stands for Command, Alt for Option). It is only
    // shown: the panel's key table handles the keys themselves.
    QString key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool enabled = true;
    // Present for an entry that shows its state with a check mark (a collection the item is in, the scope
    // shown now).
    std::optional<bool> checked;
    // The name of a system symbol shown as the entry's image; empty for none.
    QString symbol;
    // An entry that destroys something ("Delete"); views that mark such entries do so.
    bool destructive = false;
    // What choosing the entry does; absent for separators, submenus and disabled entries.
    std::function<void()> handler;
    // The entries of a submenu.
    QList<MenuEntry> submenu;

    static MenuEntry action(QString title, std::function<void()> handler, QString key = {},
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool enabled = true);
    static MenuEntry separator();
    static MenuEntry menu(QString title, QList<MenuEntry> entries);

    // The key equivalent as a key sequence (empty without a key), and as the menu writes it ("Ctrl+P",
    // "Shift+Return"; empty without a key).
    QKeySequence keySequence() const;
    QString keyText() const;
};

// A menu item that carries its own handler. Enabled, it runs the handler when triggered; disabled, it
// has no action at all. The key equivalent is its shortcut, shown beside the title, in a context where it
// never fires (a Return shortcut would otherwise take Return away from the open menu's highlighted entry).
class ClosureMenuItem : public QAction {
    Q_OBJECT
public:
    ClosureMenuItem(const QString& title, const QString& key, Qt::KeyboardModifiers modifiers, bool enabled,
                    std::function<void()> handler, QObject* parent = nullptr);

    const std::function<void()>& handler() const { return m_handler; }
    // Runs the handler.
    void run();

private:
    std::function<void()> m_handler;
};

namespace MenuEntries {
// What a menu made here tells the style that draws it (ViewFactory::menuStyle): an entry that destroys
// something carries the destructive property (its action); a menu one of whose entries shows both a
// check state and a symbol carries the check-column property, so that it keeps a column for check marks
// before the symbols.
inline constexpr const char* destructiveProperty = "corvaneDestructive";
inline constexpr const char* checkColumnProperty = "corvaneCheckColumn";
// A menu of the entries: ClosureMenuItems, separators and submenus, with the symbols and the menu style
// of `views`.
// Titles are shown as they are (an "&" in a collection's name is not taken as a mnemonic).
QMenu* makeMenu(const QList<MenuEntry>& entries, ViewFactory& views, QWidget* parent = nullptr);
// The entries' titles from top to bottom, "-" for a separator; for tests and logs.
QStringList titles(const QList<MenuEntry>& entries);
// The first entry titled so, searching submenus too; null when there is none.
const MenuEntry* find(const QList<MenuEntry>& entries, const QString& title);
} // namespace MenuEntries

// The actions on one history item.
namespace ItemActionList {
enum class Menu {
    // The panel's actions menu: key equivalents, and "Open in Browser" for web links.
    actions,
    // A result row's context menu: no key equivalents, "Delete" marked destructive.
    row,
};

// From top to bottom: the primary action, the plain-text action, "Copy Without Pasting" (direct paste
// on only), a separator, "Pin" or "Unpin", the "Collections" submenu, "Open in Browser" (actions menu,
// web links only), a separator, "Delete". The item is taken as it is now; the paste target is read when
// an entry is chosen. Every handler holds the coordinator weakly and does nothing once it is gone.
QList<MenuEntry> entries(PanelCoordinator& panel, const ClipItem& item, Menu menu);
} // namespace ItemActionList
