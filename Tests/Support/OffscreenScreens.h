#pragma once
// Qt's offscreen platform with the screens a test program describes, instead of its one 800 by 600 screen.
#include <QByteArray>

// Writes `configuration` (the platform's JSON: "screens", each with its name, place, size, dots per inch
// and pixel ratio, and "windowFrameMargins") to a file of this process, removed when the program ends,
// and names it in QT_QPA_PLATFORM. Call it before the application is made, from a static initialiser.
bool useOffscreenScreens(const QByteArray& configuration);
