#pragma once
// How the program's menus (MenuEntries::makeMenu) draw the marks of their entries, as the platform's
// menus show them: the title of an entry that destroys something in the destructive red, and, in a menu
// whose entries carry both symbols and check states, a check mark in a column of its own before the
// symbol of a checked entry (the toolkit would instead draw the symbol in a pressed frame). Everything
// else is the application's style.
#include <QProxyStyle>

class MenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The one menu style, owned by the application.
    static MenuStyle* shared();

    // The column kept for check marks before the symbols, and the check mark's size, in pixels.
    static constexpr int checkColumnWidth = 20;
    static constexpr int checkMarkSize = 12;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    MenuStyle();
};
