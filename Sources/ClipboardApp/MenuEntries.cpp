/*
 * Describes menus as plain values and turns them into toolkit menus. ItemActionList::entries reads
 * the panel's model and one clipboard item and returns a list of MenuEntry values;
 * MenuEntries::makeMenu walks such a list, recursing into submenus, and gives each action entry a
 * ClosureMenuItem that runs its handler when triggered. Titles and entries can be looked up in the
 * list without making a menu. The list is a snapshot: titles, check marks and the choice of
 * entries are fixed when it is built, while handlers reach the coordinator only when chosen.
 */
#include "MenuEntries.h"

#include "AppModel.h"
#include "PanelCoordinator.h"
#include "PasteCoordinator.h"
#include "URLOpener.h"
#include "ViewFactory.h"
#include "WindowCoordinator.h"

#include <QKeySequence>
#include <algorithm>
#include <QMenu>
#include <QPointer>

// MenuEntry

MenuEntry MenuEntry::action(QString title, std::function<void()> handler, QString key,
                            Qt::KeyboardModifiers modifiers, bool enabled)
{
    MenuEntry entry;
    entry.kind = Kind::action;
    entry.title = std::move(title);
    entry.key = std::move(key);
    entry.modifiers = modifiers;
    entry.enabled = enabled;
    // A disabled entry has an empty handler, so code that calls a handler directly must test it
    // first.
    if (enabled)
        entry.handler = std::move(handler);
    return entry;
}

MenuEntry MenuEntry::separator()
{
    MenuEntry entry;
    entry.kind = Kind::separator;
    return entry;
}

MenuEntry MenuEntry::menu(QString title, QList<MenuEntry> entries)
{
    MenuEntry entry;
    entry.kind = Kind::submenu;
    entry.title = std::move(title);
    entry.submenu = std::move(entries);
    return entry;
}

namespace {

// The Qt key of a key equivalent's character.
int qtKey(const QString& key)
{
    // Anything but a single UTF-16 unit, the empty string included, counts as no key and gives 0.
    if (key.size() != 1)
        return 0;
    const QChar c = key.front();
    if (c == u'\r')
        return Qt::Key_Return;
    if (c == u'\b')
        return Qt::Key_Backspace;
    if (c == u'\x1b')
        return Qt::Key_Escape;
    // Other characters are read as key names: "p" becomes "P" and then Qt::Key_P, which with the
    // Control modifier makes Ctrl+P.
    return QKeySequence(QString(c.toUpper()))[0].key();
}

} // namespace

QKeySequence MenuEntry::keySequence() const
{
    // Without a usable key the sequence is empty whatever the modifiers are, so keyText is empty
    // too.
    const int code = qtKey(key);
    if (code == 0)
        return {};
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(code)));
}

QString MenuEntry::keyText() const
{
    return keySequence().toString(QKeySequence::NativeText);
}

// ClosureMenuItem

ClosureMenuItem::ClosureMenuItem(const QString& title, const QString& key, Qt::KeyboardModifiers modifiers,
                                 bool enabled, std::function<void()> handler, QObject* parent)
    : QAction(parent), m_handler(std::move(handler))
{
    // A throwaway entry, used only to turn the key and modifiers into a sequence by the same rule
    // as MenuEntry::keySequence.
    MenuEntry shown;
    shown.key = key;
    shown.modifiers = modifiers;
    // A single ampersand would mark the next letter as a mnemonic and vanish; "R&D" is passed as
    // "R&&D" and shown as "R&D".
    setText(QString(title).replace(u'&', QStringLiteral("&&")));
    // The key is the entry's shortcut, which the menu shows beside the title and assistive technologies
    // read as its key binding. Its context is the menu as the focus widget, which an open menu never is
    // (the focus stays where it was when the menu opened): the shortcut itself never fires.
    setShortcut(shown.keySequence());
    setShortcutContext(Qt::WidgetShortcut);
    setEnabled(enabled);
    // The connection is made only here, so an item created disabled does nothing even if it is
    // enabled later.
    if (enabled)
        connect(this, &QAction::triggered, this, &ClosureMenuItem::run);
}

void ClosureMenuItem::run()
{
    // Calling an empty std::function would throw.
    if (m_handler)
        m_handler();
}

// Building menus

namespace MenuEntries {

// Submenus and items are children of the menu made here, so deleting the outermost menu frees them
// all. With a null parent that deletion falls to the caller. Handlers are copied into the items,
// so the list need not outlive this call.
QMenu* makeMenu(const QList<MenuEntry>& entries, ViewFactory& views, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // setStyle takes no ownership, so the style must live at least as long as the menu; submenus
    // get theirs through the recursion.
    if (QStyle* style = views.menuStyle())
        menu->setStyle(style);
    // `checked` is tested for having a value, not for being true: an unchecked entry with a symbol
    // counts as well. Each submenu works out its own answer.
    const bool checkColumn = std::any_of(entries.cbegin(), entries.cend(), [](const MenuEntry& entry) {
        return entry.kind == MenuEntry::Kind::action && entry.checked && !entry.symbol.isEmpty();
    });
    menu->setProperty(checkColumnProperty, checkColumn);
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case MenuEntry::Kind::submenu: {
            QMenu* submenu = makeMenu(entry.submenu, views, menu);
            submenu->setTitle(QString(entry.title).replace(u'&', QStringLiteral("&&")));
            menu->addMenu(submenu);
            break;
        }
        case MenuEntry::Kind::action: {
            auto* item = new ClosureMenuItem(entry.title, entry.key, entry.modifiers, entry.enabled, entry.handler, menu);
            // No value makes a plain item; false makes a checkable one without its mark.
            if (entry.checked) {
                item->setCheckable(true);
                item->setChecked(*entry.checked);
            }
            if (!entry.symbol.isEmpty())
                item->setIcon(views.symbol(entry.symbol));
            item->setProperty(destructiveProperty, entry.destructive);
            menu->addAction(item);
            break;
        }
        }
    }
    return menu;
}

QStringList titles(const QList<MenuEntry>& entries)
{
    // Submenus contribute their own title only, not those of the entries inside.
    QStringList result;
    for (const MenuEntry& entry : entries)
        result.append(entry.kind == MenuEntry::Kind::separator ? QStringLiteral("-") : entry.title);
    return result;
}

// Searches depth first in list order, so an entry inside an earlier submenu is found before a
// later one at the top level, and the first of equal titles wins. A submenu's own title matches
// too. The pointer leads into the given list and is valid only while that list lives unchanged.
const MenuEntry* find(const QList<MenuEntry>& entries, const QString& title)
{
    for (const MenuEntry& entry : entries) {
        if (entry.kind != MenuEntry::Kind::separator && entry.title == title)
            return &entry;
        if (const MenuEntry* inner = find(entry.submenu, title))
            return inner;
    }
    return nullptr;
}

} // namespace MenuEntries

// The actions on an item

namespace ItemActionList {

QList<MenuEntry> entries(PanelCoordinator& panel, const ClipItem& item, Menu menu)
{
    // Only the actions menu carries keys; in the row menu these two helpers give an empty key and
    // no modifiers.
    const bool keys = menu == Menu::actions;
    const auto key = [keys](const char* text) { return keys ? QString::fromLatin1(text) : QString(); };
    const auto mods = [keys](Qt::KeyboardModifiers modifiers) { return keys ? modifiers : Qt::NoModifier; };
    // Every handler finds the coordinator again through a weak reference, and does nothing without it.
    const QPointer<PanelCoordinator> weak(&panel);
    const auto with = [weak](auto body) {
        return [weak, body] {
            if (weak)
                body(*weak);
        };
    };
    const bool directPaste = panel.model().directPasteEnabled();

    QList<MenuEntry> entries;
    // The target application is asked for when the entry is chosen, not when the list is built.
    // The three retrieving entries share Return and differ by modifier: none, Shift for plain
    // text, Alt for no pasting.
    entries.append(MenuEntry::action(
        panel.primaryActionTitle(),
        with([item](PanelCoordinator& p) { p.model().paste().retrieve(item, false, p.targetApp()); }), key("\r")));
    entries.append(MenuEntry::action(
        directPaste ? QStringLiteral("Paste as Plain Text") : QStringLiteral("Copy as Plain Text"),
        with([item](PanelCoordinator& p) { p.model().paste().retrieve(item, true, p.targetApp()); }), key("\r"),
        mods(Qt::ShiftModifier), item.summary.hasPlainText));
    // Passing no target application is what sets this entry apart from the first one.
    if (directPaste)
        entries.append(MenuEntry::action(
            QStringLiteral("Copy Without Pasting"),
            with([item](PanelCoordinator& p) { p.model().paste().retrieve(item, false, std::nullopt); }), key("\r"),
            mods(Qt::AltModifier)));
    entries.append(MenuEntry::separator());
    entries.append(MenuEntry::action(item.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
                                     with([item](PanelCoordinator& p) { p.togglePin(item); }), key("p"),
                                     mods(Qt::ControlModifier)));

    QList<MenuEntry> collections;
    const QList<ClipCollection>& all = panel.model().store().collections();
    for (const ClipCollection& collection : all) {
        // Membership is captured here and the handler asks for its opposite, so it sets a fixed
        // state rather than toggling: for an item shown as a member it always asks for removal.
        // The identifiers are copied because the store's list may change before the choice is
        // made.
        const bool member = item.collectionIDs.contains(collection.id);
        MenuEntry entry = MenuEntry::action(collection.name, with([itemID = item.id, collectionID = collection.id,
                                                                   member](PanelCoordinator& p) {
            // An exception must not leave the handler, which runs inside the toolkit's signal
            // delivery.
            try {
                p.model().store().setItem(itemID, collectionID, !member);
            } catch (const std::exception&) {
                // The membership stays as the store has it.
            }
        }));
        entry.checked = member;
        collections.append(std::move(entry));
    }
    // Without collections the submenu holds just the managing entry, with no separator above it.
    if (!all.isEmpty())
        collections.append(MenuEntry::separator());
    collections.append(MenuEntry::action(QStringLiteral("Manage Collections…"), with([](PanelCoordinator& p) {
        // The panel stays above other windows, so it is closed before the settings open, which it
        // could otherwise cover.
        p.close();
        p.model().windows().showSettings(SettingsTab::history);
    })));
    entries.append(MenuEntry::menu(QStringLiteral("Collections"), std::move(collections)));

    if (menu == Menu::actions && item.kind == ClipKind(ClipKind::link)) {
        // Only web links are offered: the desktop's opener would start whatever handles another scheme.
        const std::optional<ClipPreview> preview = panel.preview(item.id);
        // Without a preview, or with one that has no link, the entry is left out. The link is
        // copied into the handler, which then needs no preview.
        if (preview && preview->link && platform::URLOpener::isWebLink(*preview->link))
            entries.append(MenuEntry::action(QStringLiteral("Open in Browser"),
                                             with([link = *preview->link](PanelCoordinator& p) {
                                                 p.model().environment().urlOpener->open(link);
                                             })));
    }

    entries.append(MenuEntry::separator());
    MenuEntry remove = MenuEntry::action(QStringLiteral("Delete"), with([item](PanelCoordinator& p) { p.deleteItem(item); }),
                                         key("\b"), mods(Qt::ControlModifier));
    // The mark is set only in the row menu; makeMenu passes it to the item as a property and the
    // handler is the same either way.
    remove.destructive = menu == Menu::row;
    entries.append(std::move(remove));
    return entries;
}

} // namespace ItemActionList
