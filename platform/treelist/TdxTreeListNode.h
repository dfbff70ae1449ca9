// A row of the tree list: values by index, each a variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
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
    inline void SetValue(int index, Variant value);
    // The same for text the caller knows to be GB2312 (Variant::FromCheckedAnsi): a list being
    // filled from a dataset. Inline (with the list, in TdxTreeList.h): the text is packed into
    // the list's text store and no variant is made until the value is asked for.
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
    // The row's values as made variants, its packed or sourced texts made into variants first.
    std::vector<Variant>& Made();
    // The packed or sourced text of the value at index (below count_) of a row without made
    // values.
    std::string_view StoredText(size_t index) const;
    // Whether the value at index (0 or more) equals the GB2312 text as variants (FindText).
    bool HoldsText(size_t index, std::string_view gb2312) const;

    // A row filled with GB2312 text value by value, as a list loaded from a dataset is, keeps
    // its texts packed one after another in the list's text store (each with its length in
    // one or two bytes), and a variant is made only when a value is asked for. Any other
    // value, a value set out of order or overwritten, makes every value of the row a variant
    // in made_ (and then none is packed). A sourced row (TdxTreeList::AddSourcedRows) refers
    // to a row of a source instead, until a value is set, which makes its values variants too.
    TdxTreeList* owner_;
    int index_;
    uint32_t count_ = 0;  // values set, gaps included
    // Where the packed texts start in the list's text store; a sourced row's row of its source.
    uint32_t packed_ = 0;
    uint32_t source_ = 0;  // the list's source of a sourced row, counted from 1; 0: none
    std::unique_ptr<std::vector<Variant>> made_;
};

}  // namespace plat

// SetCheckedAnsi's definition needs the list.
#include "platform/treelist/TdxTreeList.h"
