// A column of the tree list. The column is owned by the form; the list only keeps it in its
// column order, and each side clears its link when the other goes first.
#include "platform/treelist/TdxTreeListColumn.h"

#include <algorithm>

#include "platform/treelist/TdxTreeList.h"

namespace plat {

TdxTreeListColumn::TdxTreeListColumn(TComponent* owner) : TComponent(owner) {}

TdxTreeListColumn::~TdxTreeListColumn() {
    SetTreeList(nullptr);
}

void TdxTreeListColumn::SetTreeList(TdxTreeList* list) {
    if (list == list_) return;
    if (list_) {
        auto& columns = list_->columns_;
        columns.erase(std::find(columns.begin(), columns.end(), this));
    }
    list_ = list;
    if (list_) list_->columns_.push_back(this);
}

int TdxTreeListColumn::Index() const {
    if (!list_) return -1;
    const auto& columns = list_->columns_;
    return static_cast<int>(std::find(columns.begin(), columns.end(), this) - columns.begin());
}

void TdxTreeListColumn::SetIndex(int index) {
    if (!list_) return;
    auto& columns = list_->columns_;
    columns.erase(std::find(columns.begin(), columns.end(), this));
    const auto at = static_cast<size_t>(std::clamp(index, 0, static_cast<int>(columns.size())));
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(at), this);
}

}  // namespace plat
