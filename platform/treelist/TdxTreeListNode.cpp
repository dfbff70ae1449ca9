// A row of the tree list: its values by index and its place among the list's rows.
#include "platform/treelist/TdxTreeListNode.h"

#include <memory>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/treelist/TdxTreeList.h"

namespace plat {

namespace {

[[noreturn]] void ThrowValueIndex(int index, int columns) {
    throw EListError("node value index out of bounds (" + std::to_string(index) +
                     "; the list has " + std::to_string(columns) + " columns)");
}

Variant EmptyText() {
    return Variant(std::u16string());
}

}  // namespace

TdxTreeListNode::~TdxTreeListNode() = default;

std::string_view TdxTreeListNode::StoredText(size_t index) const {
    if (source_ != 0) return owner_->sources_[source_ - 1]->Text(packed_, static_cast<int>(index));
    const auto* at = reinterpret_cast<const unsigned char*>(owner_->PackedAt(packed_));
    for (size_t i = 0;; ++i) {
        size_t length = at[0];
        size_t head = 1;
        if (length >= 0x80) {
            length = (length & 0x7F) << 8 | at[1];
            head = 2;
        }
        if (i == index) return {reinterpret_cast<const char*>(at + head), length};
        at += head + length;
    }
}

std::vector<Variant>& TdxTreeListNode::Made() {
    if (made_) return *made_;
    // Room for every value a row can hold at once, so that the row keeps no spare capacity.
    auto made = std::make_unique<std::vector<Variant>>();
    made->reserve(static_cast<size_t>(owner_->GetColumnCount()) + 1);
    for (size_t i = 0; i < count_; ++i) made->push_back(Variant::FromCheckedAnsi(StoredText(i)));
    if (source_ == 0) owner_->ReleasePacked(this);
    source_ = 0;
    made_ = std::move(made);
    return *made_;
}

Variant TdxTreeListNode::GetValue(int index) const {
    if (index < 0) ThrowValueIndex(index, owner_->GetColumnCount());
    const size_t at = static_cast<size_t>(index);
    if (at >= count_) return EmptyText();
    if (made_) return (*made_)[at];
    return Variant::FromCheckedAnsi(StoredText(at));
}

bool TdxTreeListNode::HoldsText(size_t index, std::string_view gb2312) const {
    if (index >= count_) return gb2312.empty();  // empty text
    // Made values may be of any type or form; stored texts are GB2312 like the one sought.
    if (made_) return (*made_)[index] == Variant::FromCheckedAnsi(gb2312);
    return StoredText(index) == gb2312;
}

void TdxTreeListNode::SetValueSlow(int index, Variant value) {
    const int columns = owner_->GetColumnCount();
    if (index < 0 || index > columns) ThrowValueIndex(index, columns);
    const size_t at = static_cast<size_t>(index);
    std::vector<Variant>& values = Made();
    if (at < count_) {
        values[at] = std::move(value);
        return;
    }
    // The values never set before this one read as empty text.
    values.resize(at, EmptyText());
    values.push_back(std::move(value));
    count_ = static_cast<uint32_t>(at + 1);
}

AnsiString TdxTreeListNode::GetString(int index) const {
    // A value still in its stored text is that text: no variant is made for it.
    if (index >= 0 && !made_) {
        const size_t at = static_cast<size_t>(index);
        return at < count_ ? AnsiString(StoredText(at)) : AnsiString();
    }
    const Variant value = GetValue(index);
    if (value.Deref().IsNull()) return AnsiString();
    return value.AsAnsiString();
}

TdxTreeListNode* TdxTreeListNode::GetNext() const {
    return index_ + 1 < owner_->Count() ? owner_->Items(index_ + 1) : nullptr;
}

bool TdxTreeListNode::Focused() const {
    return owner_->GetFocused() == this;
}

void TdxTreeListNode::SetFocused(bool focused) {
    if (focused) {
        owner_->SetFocusedNode(this);
        return;
    }
    if (Focused()) owner_->SetFocusedNode(nullptr);
}

void TdxTreeListNode::MakeVisible() {
    owner_->MakeVisible(this);
}

}  // namespace plat
