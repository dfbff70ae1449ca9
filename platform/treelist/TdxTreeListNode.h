// A row of the tree list: values by index, each a variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/automation/Variant.h"

namespace plat {

class TdxTreeList;

class PLATFORM_API TdxTreeListNode {
public:
    TdxTreeListNode(TdxTreeList* owner, int index) : owner_(owner), index_(index) {}
    ~TdxTreeListNode();
    TdxTreeListNode(const TdxTreeListNode&) = delete;
    TdxTreeListNode& operator=(const TdxTreeListNode&) = delete;

    TdxTreeList* Owner() const { return owner_; }

    // Value by index from 0. Reading an index never set gives empty text. Setting accepts
    // the indexes 0 to the column count (the one past the last column included); beyond it
    // or below 0 raises EListError, as reading a negative index does.
    Variant GetValue(int index) const;
    // Inline (with the list, in TdxTreeList.h) for the common case of a row filled value by
    // value.
    inline void SetValue(int index, Variant value);
    // The same for text the caller knows to be GB2312 (Variant::FromCheckedAnsi), made in its
    // place: a list being filled from a dataset.
    inline void SetCheckedAnsi(int index, std::string_view gb2312);
    // The display text of a value (GB2312): empty for a null value; raises EConvertError for
    // a value that has no text (an object, a byte array).
    AnsiString GetString(int index) const;

    // Position among the top-level rows, from 0.
    int GetIndex() const { return index_; }
    // The following top-level row, or none.
    TdxTreeListNode* GetNext() const;

    bool Focused() const;
    // true makes the row the focused row (raising the list's change-node event when the
    // focus moves); false takes the focus from it.
    void SetFocused(bool focused);
    // Scrolls the list so that the row is in view.
    void MakeVisible();

private:
    friend class TdxTreeList;
    void SetValueSlow(int index, Variant value);
    // Whether the value at index is the row's next one and still has room in the node.
    inline bool NextInline(int index) const;
    // A row's values live in the node itself while they are few, as in most lists (the first
    // count_ places hold made values); a row with more keeps all of them on the heap (and
    // none here). Rows have at least kInlineValues + 1 values once they are on the heap.
    static constexpr size_t kInlineValues = 5;
    Variant* Inline() { return std::launder(reinterpret_cast<Variant*>(inline_)); }
    const Variant* Inline() const { return std::launder(reinterpret_cast<const Variant*>(inline_)); }
    const Variant* Values() const { return spilled_.empty() ? Inline() : spilled_.data(); }
    Variant* Values() { return spilled_.empty() ? Inline() : spilled_.data(); }

    TdxTreeList* owner_;
    int index_;
    uint32_t count_ = 0;  // values set, gaps included
    alignas(Variant) std::byte inline_[kInlineValues * sizeof(Variant)];
    std::vector<Variant> spilled_;
};

}  // namespace plat

// SetValue's definition needs the list.
#include "platform/treelist/TdxTreeList.h"
