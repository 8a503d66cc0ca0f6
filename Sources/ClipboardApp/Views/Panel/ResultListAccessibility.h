#pragma once
// The result list to assistive technologies: a list element whose children are its entries, a heading
// for each section's header and a button for each row, offering the row's actions
// (ResultListView::accessibilityActions). An entry's element is made when first asked for and forgotten
// when the rows are replaced.

namespace ResultListAccessibility {

// Has Qt make these elements for every result list; done once, by the first list made.
void install();

} // namespace ResultListAccessibility
