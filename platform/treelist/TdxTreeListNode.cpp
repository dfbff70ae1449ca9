// A row of the tree list: its values by index and its place among the list's rows.
#include "platform/treelist/TdxTreeListNode.h"

#include "platform/Exceptions.h"
#include "platform/treelist/TdxTreeList.h"

namespace plat {

namespace {

[[noreturn]] void ThrowValueIndex(int index, int columns) {
    throw EListError("node value index out of bounds (" + std::to_string(index) + "; the list has " +
                     std::to_string(columns) + " columns)");
}

Variant EmptyText() { return Variant(std::u16string()); }

}  // namespace

TdxTreeListNode::~TdxTreeListNode() = default;

Variant TdxTreeListNode::GetValue(int index) const {
    if (index < 0) ThrowValueIndex(index, owner_->GetColumnCount());
    if (static_cast<size_t>(index) >= values_.size()) return EmptyText();
    return values_[static_cast<size_t>(index)];
}

void TdxTreeListNode::SetValue(int index, Variant value) {
    const int columns = owner_->GetColumnCount();
    if (index < 0 || index > columns) ThrowValueIndex(index, columns);
    const size_t at = static_cast<size_t>(index);
    if (at >= values_.size()) {
        // Room for every value a row can hold at once: filling a row value by value then
        // allocates once, and a large list keeps no spare capacity in each row.
        if (values_.capacity() <= static_cast<size_t>(columns)) {
            values_.reserve(static_cast<size_t>(columns) + 1);
        }
        if (at == values_.size()) {
            values_.push_back(std::move(value));
            return;
        }
        values_.resize(at + 1, EmptyText());
    }
    values_[at] = std::move(value);
}

AnsiString TdxTreeListNode::GetString(int index) const {
    const Variant value = GetValue(index);
    if (value.Deref().IsNull()) return AnsiString();
    return value.AsAnsiString();
}

TdxTreeListNode* TdxTreeListNode::GetNext() const {
    return index_ + 1 < owner_->Count() ? owner_->Items(index_ + 1) : nullptr;
}

bool TdxTreeListNode::Focused() const { return owner_->GetFocused() == this; }

void TdxTreeListNode::SetFocused(bool focused) {
    if (focused) {
        owner_->SetFocusedNode(this);
        return;
    }
    if (Focused()) owner_->SetFocusedNode(nullptr);
}

void TdxTreeListNode::MakeVisible() { owner_->MakeVisible(this); }

}  // namespace plat
