// Grid and panel binding. The kind of a control decides what each routine does with it; the
// kinds are distinct classes, so at most one applies to a control.
#include "toolkit/PanelBinding.h"

#include "platform/automation/Variant.h"
#include "platform/text/AnsiString.h"
#include "platform/treelist/TdxCurrencyEdit.h"
#include "platform/ui/TComboBox.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TMaskEdit.h"
#include "platform/ui/TPanel.h"
#include "platform/ui/TRadioButton.h"

namespace pelmora {

using namespace plat;

namespace {

enum class PanelKind { Edit, ComboBox, RadioButton, Other };

PanelKind KindOf(const TControl* control) {
    if (InheritsFrom<TEdit>(control) || InheritsFrom<TMaskEdit>(control) ||
        InheritsFrom<TdxCurrencyEdit>(control)) {
        return PanelKind::Edit;
    }
    if (InheritsFrom<TComboBox>(control)) return PanelKind::ComboBox;
    if (InheritsFrom<TRadioButton>(control)) return PanelKind::RadioButton;
    return PanelKind::Other;
}

}  // namespace

void FillTreeList(TClientDataSet& dataSet, TdxTreeList& treeList) {
    const int records = dataSet.RecordCount();
    int copied = dataSet.GetFieldCount();
    if (treeList.GetColumnCount() < copied) copied = treeList.GetColumnCount();
    if (records <= 0) return;

    // Exactly one node per record counted above; the end of the data is not tested.
    for (int record = 0; record < records; ++record) {
        TdxTreeListNode* node = treeList.Add();
        for (int i = 0; i < copied; ++i) {
            // A dataset's text is GB2312 and stays so when trimmed of its outer ASCII bytes.
            const TField& field = dataSet.Fields(i);
            if (field.IsUnconvertible()) {
                node->SetCheckedAnsi(i, Trim(field.AsMarkedString(kUnrepresentableMark)));
                continue;
            }
            node->SetCheckedAnsi(i, TrimmedView(field.AsStringView()));
        }
        // One value past the copied fields, where no column shows it.
        node->SetCheckedAnsi(copied, "0");
        dataSet.Next();
    }
}

void ClearPanelEdits(TControl* panel) {
    auto* container = dynamic_cast<TPanel*>(panel);
    if (!container) return;
    for (int i = 0; i < container->GetControlCount(); ++i) {
        TControl* child = container->GetControl(i);
        if (KindOf(child) == PanelKind::Edit) child->SetText("");
    }
}

bool LoadPanelFromFocused(TControl* panel, TdxTreeList& treeList) {
    // The focused node is asked for before the panel is looked at.
    TdxTreeListNode* node = treeList.GetFocused();
    if (!node) return false;
    auto* container = dynamic_cast<TPanel*>(panel);
    if (!container) return true;
    for (int i = 0; i < container->GetControlCount(); ++i) {
        TControl* child = container->GetControl(i);
        if (child->Tag < 0) continue;
        switch (KindOf(child)) {
            case PanelKind::Edit:
                child->SetText(node->GetValue(child->Tag).AsAnsiString());
                break;
            case PanelKind::ComboBox:
                child->SetText(node->GetString(child->Tag));
                break;
            case PanelKind::RadioButton:
            case PanelKind::Other:
                break;
        }
    }
    return true;
}

void SetPanelEditable(TControl* panel, bool editable) {
    TPanel* container = As<TPanel>(panel);
    const TColor color = editable ? clWhite : clBtnFace;
    for (int i = 0; i < container->GetControlCount(); ++i) {
        TControl* child = container->GetControl(i);
        switch (KindOf(child)) {
            case PanelKind::Edit:
            case PanelKind::ComboBox:
                child->SetEnabled(editable);
                child->SetColor(color);
                break;
            case PanelKind::RadioButton:
                child->SetEnabled(editable);
                break;
            case PanelKind::Other:
                break;
        }
    }
}

}  // namespace pelmora
