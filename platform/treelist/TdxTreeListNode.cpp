// A row of the tree list: its values by index and its place among the list's rows.
#include "platform/treelist/TdxTreeListNode.h"

#include <memory>
#include <utility>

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

TdxTreeListNode::~TdxTreeListNode() {
    if (spilled_.empty()) std::destroy_n(Inline(), count_);
}

Variant TdxTreeListNode::GetValue(int index) const {
    if (index < 0) ThrowValueIndex(index, owner_->GetColumnCount());
    if (static_cast<size_t>(index) >= count_) return EmptyText();
    return Values()[index];
}

void TdxTreeListNode::SetValueSlow(int index, Variant value) {
    const int columns = owner_->GetColumnCount();
    if (index < 0 || index > columns) ThrowValueIndex(index, columns);
    const size_t at = static_cast<size_t>(index);
    if (at < count_) {
        Values()[at] = std::move(value);
        return;
    }
    if (at < kInlineValues) {
        // The values never set before this one read as empty text.
        for (size_t i = count_; i < at; ++i) std::construct_at(Inline() + i, EmptyText());
        std::construct_at(Inline() + at, std::move(value));
        count_ = static_cast<uint32_t>(at + 1);
        return;
    }
    if (spilled_.empty()) {
        // Room for every value a row can hold at once: the row then moves to the heap once,
        // and keeps no spare capacity.
        spilled_.reserve(static_cast<size_t>(columns) + 1);
        for (size_t i = 0; i < count_; ++i) spilled_.push_back(std::move(Inline()[i]));
        std::destroy_n(Inline(), count_);
    }
    spilled_.resize(at, EmptyText());
    spilled_.push_back(std::move(value));
    count_ = static_cast<uint32_t>(at + 1);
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
