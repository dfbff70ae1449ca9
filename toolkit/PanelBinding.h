// The glue between a query result, the grid that lists it and the input panel that shows the
// focused row. A grid's columns follow the order of its query's fields; an input control on
// the panel shows the node value whose index is its Tag (a negative Tag binds nothing). The
// panel routines see the panel's direct children only and pick them by kind: TEdit,
// TMaskEdit and TdxCurrencyEdit (edits), TComboBox and TRadioButton; every other control is
// left alone. Texts are set through the controls' own SetText, so their change handlers run.
#pragma once

#include "platform/dataset/TClientDataSet.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TControl.h"

namespace pelmora {

// Appends one node per record of dataSet, from its current record on (a dataset just loaded
// is on its first), and steps the dataset past them. Node value i holds the trimmed text of
// field i for each i below the smaller of the field and column counts; the value at that
// count holds "0". It neither clears the list nor focuses a node. A stored text that GB2312
// cannot hold is listed with kUnrepresentableMark for each character it cannot hold, so one
// such row never stops the list; the caller learns of it from the dataset
// (HasUnconvertible). A field that fails to give its text otherwise raises, and the nodes
// added until then stay.
void FillTreeList(plat::TClientDataSet& dataSet, plat::TdxTreeList& treeList);

// What a list shows for each character of a stored text that GB2312 cannot hold.
inline constexpr const char* kUnrepresentableMark = "□";

// Empties the text of the panel's edits, whatever their Tag. Anything but a panel, or none,
// is left alone.
void ClearPanelEdits(plat::TControl* panel);

// Loads the focused node into the panel: an edit with a Tag of 0 or more gets value Tag as
// text, a combo box the node's display string of value Tag. Returns false, touching nothing,
// when the list has no focused node; otherwise true, also when panel is not a panel and
// nothing was loaded.
bool LoadPanelFromFocused(plat::TControl* panel, plat::TdxTreeList& treeList);

// Editable: edits and combo boxes enabled and white, radio buttons enabled. Read-only: all of
// them disabled, edits and combo boxes in the button-face colour. Raises plat::EInvalidCast,
// changing nothing, when panel is not a panel.
void SetPanelEditable(plat::TControl* panel, bool editable);

}  // namespace pelmora
