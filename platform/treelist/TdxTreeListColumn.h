// A column of the tree list. A column is a component owned by the form and placed in a list.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/TComponent.h"

namespace plat {

class TdxTreeList;

class PLATFORM_API TdxTreeListColumn : public TComponent {
  public:
    explicit TdxTreeListColumn(TComponent* owner);
    // Takes the column out of its list.
    ~TdxTreeListColumn() override;

    TdxTreeList* TreeList() const { return list_; }
    // Appends the column to a list (none takes it out).
    void SetTreeList(TdxTreeList* list);

    // Position among the list's columns, from 0: the index of the node value it shows.
    int Index() const;
    void SetIndex(int index);

    AnsiString Caption;  // GB2312
    int Width = 100;     // pixels; at least MinWidth
    int MinWidth = 4;
    bool Visible = true;
    TAlignment Alignment = TAlignment::LeftJustify;
    TAlignment HeaderAlignment = TAlignment::LeftJustify;
    int BandIndex = 0;
    int RowIndex = 0;

  private:
    friend class TdxTreeList;
    TdxTreeList* list_ = nullptr;
};

}  // namespace plat
