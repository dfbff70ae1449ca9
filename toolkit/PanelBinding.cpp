// Grid and panel binding. The kind of a control decides what each routine does with it; the
// kinds are distinct classes, so at most one applies to a control.
#include "toolkit/PanelBinding.h"

#include <algorithm>
#include <memory>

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

// A dataset's rows as the list shows them: the trimmed text of each copied field, then "0". A
// dataset's text is GB2312 and stays so when trimmed of its outer ASCII bytes.
class ListedRows final : public TdxRowSource {
  public:
    ListedRows(std::shared_ptr<const DataSetRows> rows, int copied)
        : rows_(std::move(rows)), copied_(copied) {}

    // Only rows whose texts GB2312 holds all are listed from here.
    std::string_view Text(uint32_t row, int index) const override {
        if (index == copied_) return "0";
        return TrimmedView(rows_->At(row, static_cast<size_t>(index)).bytes);
    }
    uint32_t Find(uint32_t first, uint32_t count, int index, std::string_view text) const override {
        if (index == copied_) return text == "0" ? 0 : count;
        return static_cast<uint32_t>(rows_->FindRow(
            first, count, static_cast<size_t>(index),
            [text](const DataSetRows::Value& value) { return TrimmedView(value.bytes) == text; }));
    }

  private:
    std::shared_ptr<const DataSetRows> rows_;
    int copied_;
};

// The current record's values set one by one into the node: for a record with text GB2312
// cannot hold, or one past the end of the data (whose values are empty).
void FillNode(TClientDataSet& dataSet, TdxTreeListNode& node, int copied) {
    for (int i = 0; i < copied; ++i) {
        const TField& field = dataSet.Fields(i);
        if (field.IsUnconvertible()) {
            node.SetCheckedAnsi(i, Trim(field.AsMarkedString(kUnrepresentableMark)));
            continue;
        }
        node.SetCheckedAnsi(i, TrimmedView(field.AsStringView()));
    }
    // One value past the copied fields, where no column shows it.
    node.SetCheckedAnsi(copied, "0");
}

// Whether the list can refer to the current record's texts.
bool IsListedInPlace(const TClientDataSet& dataSet) {
    return !dataSet.Eof() &&
           !dataSet.Rows()->RowHasUnconvertible(static_cast<size_t>(dataSet.RecNo()));
}

}  // namespace

void FillTreeList(TClientDataSet& dataSet, TdxTreeList& treeList) {
    const int records = dataSet.RecordCount();
    int copied = dataSet.GetFieldCount();
    if (treeList.GetColumnCount() < copied) copied = treeList.GetColumnCount();
    if (records <= 0) return;

    // Exactly one node per record counted above; the end of the data is not tested. A run of
    // records the list can refer to becomes one run of sourced rows, which copy no text.
    const auto source = std::make_shared<const ListedRows>(dataSet.Rows(), copied);
    int record = 0;
    if (!dataSet.HasUnconvertible()) {
        // Every record from the current one on is listed in place, as one run; the nodes past
        // the end of the data follow below.
        const int listed = std::max(records - dataSet.RecNo(), 0);
        if (listed > 0) {
            treeList.AddSourcedRows(source, static_cast<uint32_t>(dataSet.RecNo()),
                                    static_cast<uint32_t>(listed), copied + 1);
        }
        for (; record < listed; ++record) dataSet.Next();
    }
    while (record < records) {
        const int first = dataSet.RecNo();
        int run = 0;
        for (; record < records && IsListedInPlace(dataSet); ++record, ++run) dataSet.Next();
        if (run > 0) {
            treeList.AddSourcedRows(source, static_cast<uint32_t>(first),
                                    static_cast<uint32_t>(run), copied + 1);
            continue;
        }
        FillNode(dataSet, *treeList.Add(), copied);
        dataSet.Next();
        ++record;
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
