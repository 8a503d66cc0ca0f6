#pragma once
// Thin scroll bars in the palette's colours for the panel's scrolling areas: a rounded handle on no
// track, without arrow buttons.
class QAbstractScrollArea;

namespace ScrollBars {

// Styles the area's scroll bars now and whenever the Theme's colours change.
void apply(QAbstractScrollArea* area);

} // namespace ScrollBars
