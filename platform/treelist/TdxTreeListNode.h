// A row of the tree list: values by index, each a variant.
#pragma once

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
    void SetValue(int index, Variant value);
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
    TdxTreeList* owner_;
    int index_;
    std::vector<Variant> values_;
};

}  // namespace plat
