// The tree list as a flat grid: its rows, the focused row and its change event, scrolling,
// the user's keys and clicks on rows, and the paint call that runs the custom drawing of each
// cell of a range of rows.
#include "platform/treelist/TdxTreeList.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "platform/Exceptions.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TForm.h"

namespace plat {

// Keeps the rows of a flat list in fixed blocks of 256 nodes and makes sourced rows only when a
// row of their block is asked for. Add makes a node at once, while AddSourcedRows records what it
// can as a run of source rows, which MakeBlock later turns into nodes. Short texts are packed into
// shared chunks, growing one row at a time at the end. Focus, scrolling, keys and clicks work on
// row indexes over these blocks, and painting runs a cell handler that may change the list
// meanwhile. Blocks do not move, so a node pointer holds until the rows are cleared.
struct TdxTreeList::NodeBlock {
    static constexpr size_t kRows = 256;

    NodeBlock() {}  // the storage stays uninitialised until a node is made in it
    NodeBlock(const NodeBlock&) = delete;
    NodeBlock& operator=(const NodeBlock&) = delete;
    ~NodeBlock() {
        for (size_t i = used; i-- > 0;) Node(i)->~TdxTreeListNode();
    }

    bool Full() const { return used == kRows; }
    // The caller makes rows in order and sees to it that there is room: the node goes into slot
    // used, and NodeAt finds it again by index % 256, so the two must agree. used rises only after
    // the constructor has returned, so the destructor never meets a slot without a node.
    TdxTreeListNode* Make(TdxTreeList* owner, int index) {
        TdxTreeListNode* node =
            new (storage + used * sizeof(TdxTreeListNode)) TdxTreeListNode(owner, index);
        ++used;
        return node;
    }

    TdxTreeListNode* Node(size_t i) {
        return std::launder(
            reinterpret_cast<TdxTreeListNode*>(storage + i * sizeof(TdxTreeListNode)));
    }

  private:
    alignas(TdxTreeListNode) std::byte storage[kRows * sizeof(TdxTreeListNode)];
    size_t used = 0;
};

TdxRowSource::~TdxRowSource() = default;

// The result counts from first and is not a source row number; count itself means that no row
// matched. FindText relies on both when it adds the result to a list row.
uint32_t TdxRowSource::Find(uint32_t first, uint32_t count, int index,
                            std::string_view text) const {
    for (uint32_t i = 0; i < count; ++i) {
        if (Text(first + i, index) == text) return i;
    }
    return count;
}

TdxTreeList::TdxTreeList(TComponent* owner) : TWinControl(owner) {
    SetColor(clWindow);
}

TdxTreeList::~TdxTreeList() {
    // The columns belong to the form and may outlive the list.
    for (TdxTreeListColumn* column : columns_) column->list_ = nullptr;
    columns_.clear();
    // The list is emptied before its nodes are destroyed, so a question asked of it meanwhile
    // finds neither rows nor focus.
    focused_ = nullptr;
    count_ = 0;
    blocks_.clear();
}

// ---- Columns

TdxTreeListColumn* TdxTreeList::Columns(int index) const {
    if (index < 0 || index >= GetColumnCount()) {
        throw EListError("column index out of bounds (" + std::to_string(index) + ")");
    }
    return columns_[static_cast<size_t>(index)];
}

TdxTreeListColumn* TdxTreeList::ColumnByName(const AnsiString& name) const {
    // Case is ignored for ASCII letters only. An unknown name gives nullptr, where Columns raises
    // for a bad index.
    const AnsiString wanted = UpperCase(name);
    for (TdxTreeListColumn* column : columns_) {
        if (UpperCase(column->Name) == wanted) return column;
    }
    return nullptr;
}

// ---- Rows

TdxTreeListNode* TdxTreeList::NodeAt(int index) const {
    // The index must already be in range; Items checks it for outside callers. Row 600 is slot 88
    // of block 2 (600 - 2 * 256), and that whole block is made now if it was not.
    const auto at = static_cast<size_t>(index);
    const size_t block = at / NodeBlock::kRows;
    NodeBlock* made = blocks_[block].get();
    if (!made) made = &MakeBlock(block);
    return made->Node(at % NodeBlock::kRows);
}

// Requires that every row of the block lies in a run. This holds because Add makes a pending block
// before it appends, and AddSourcedRows leaves only run rows in blocks not made.
TdxTreeList::NodeBlock& TdxTreeList::MakeBlock(size_t block) const {
    auto made = std::make_unique<NodeBlock>();
    const auto begin = static_cast<uint32_t>(block * NodeBlock::kRows);
    const auto end =
        std::min(static_cast<uint32_t>(count_), begin + static_cast<uint32_t>(NodeBlock::kRows));
    // The run of the block's first row: the last that starts at or before it.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), begin,
                                [](uint32_t row, const SourcedRun& r) { return row < r.first; });
    // upper_bound gives the first run starting after the row, so the one before it holds the row.
    // It exists because the block's first row is itself a sourced one.
    --run;
    for (uint32_t row = begin; row < end; ++row) {
        while (row >= run->first + run->count) ++run;
        // The nodes are the list's own, made on its behalf where it is read.
        TdxTreeListNode* node = made->Make(const_cast<TdxTreeList*>(this), static_cast<int>(row));
        node->source_ = run->source;
        node->packed_ = run->sourceRow + (row - run->first);
        node->count_ = run->values;
    }
    // Stored only once every node is made: an exception on the way leaves the block pending, to be
    // made at the next request.
    blocks_[block] = std::move(made);
    return *blocks_[block];
}

TdxTreeListNode* TdxTreeList::Add() {
    const size_t block = static_cast<size_t>(count_) / NodeBlock::kRows;
    if (block == blocks_.size()) {
        blocks_.push_back(std::make_unique<NodeBlock>());
    } else if (!blocks_[block]) {
        MakeBlock(block);  // a made block holds every row that lies in it
    }
    TdxTreeListNode* node = blocks_[block]->Make(this, count_);
    ++count_;
    return node;
}

// values may be one more than the number of columns. The check comes before any change, so a
// refused call leaves the list as it was.
void TdxTreeList::AddSourcedRows(std::shared_ptr<const TdxRowSource> source, uint32_t first,
                                 uint32_t count, int values) {
    if (values < 0 || values > GetColumnCount() + 1) {
        throw EListError("a sourced row's value count out of bounds (" + std::to_string(values) +
                         "; the list has " + std::to_string(GetColumnCount()) + " columns)");
    }
    if (count == 0) return;
    // The rows of one fill share their source's number.
    if (sources_.empty() || sources_.back() != source) sources_.push_back(std::move(source));
    // Numbers count from 1, so source number n is sources_[n - 1].
    const auto number = static_cast<uint32_t>(sources_.size());
    // Rows that fall into a made block are made at once; the others are a run, made with their
    // block when it is asked for.
    uint32_t i = 0;
    // The remainder is tested first, which also keeps back() from being called on an empty list.
    // With 250 rows in a made block and 1000 to add, six nodes are made here and the count reaches
    // 256.
    for (; i < count && count_ % NodeBlock::kRows != 0 && blocks_.back(); ++i) {
        TdxTreeListNode* node = blocks_.back()->Make(this, count_);
        node->source_ = number;
        node->packed_ = first + i;
        node->count_ = static_cast<uint32_t>(values);
        ++count_;
    }
    if (i == count) return;
    // Continuing that example, the run starts at row 256 with 994 rows from source row first + 6.
    // The count becomes 1250 and blocks_ grows to five entries, the four new ones empty until
    // asked for.
    runs_.push_back({static_cast<uint32_t>(count_), count - i, number, first + i,
                     static_cast<uint32_t>(values)});
    count_ += static_cast<int>(count - i);
    blocks_.resize((static_cast<size_t>(count_) + NodeBlock::kRows - 1) / NodeBlock::kRows);
}

void TdxTreeList::ClearNodes() {
    focused_ = nullptr;
    count_ = 0;
    blocks_.clear();
    runs_.clear();
    sources_.clear();
    chunks_.clear();
    packedEnd_ = 0;
    packing_ = nullptr;
    // The scroll position is remembered so that a refill which focuses a row of the former view
    // returns to that view; MakeVisible does this. No change event is fired for the lost focus.
    keptTop_ = topIndex_;
    topIndex_ = 0;
}

// Appends one text with its length in front, at the end of the packed bytes. False means that
// nothing was changed and the text is not stored here.
bool TdxTreeList::AppendPackedSlow(TdxTreeListNode* node, std::string_view gb2312) {
    // AppendPacked has checked that the text is the row's next value, within the columns.
    if (gb2312.size() >= 0x4000) return false;
    if (node->count_ > 0 && packing_ != node) return false;  // its texts are no longer at the end
    const uint32_t head = gb2312.size() < 0x80 ? 1 : 2;
    const uint32_t need = head + static_cast<uint32_t>(gb2312.size());
    uint32_t rowStart = node->count_ == 0 ? packedEnd_ : node->packed_;
    const uint32_t rowBytes = packedEnd_ - rowStart;
    if (rowBytes + need > kPackedRowBytes) return false;
    // A chunk filled to its last byte leaves packedEnd_ at the start of a chunk that does not
    // exist yet. The remainder alone would be 0 and seem to fit, hence the test against the number
    // of chunks.
    const bool fits =
        packedEnd_ / kChunkBytes < chunks_.size() && packedEnd_ % kChunkBytes + need <= kChunkBytes;
    if (!fits) {
        // A new chunk, and the row's texts so far move into it: a row lies in one chunk. Places
        // are 32 bits; a list that has used them all packs no more.
        if (chunks_.size() >= 0xFFFF) return false;
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
        const uint32_t start = static_cast<uint32_t>(chunks_.size() - 1) * kChunkBytes;
        // The old copy stays unused in the former chunk. Only this row's start changes, so the
        // places of other rows remain valid.
        if (rowBytes > 0) std::memcpy(PackedAt(start), PackedAt(rowStart), rowBytes);
        rowStart = start;
        packedEnd_ = start + rowBytes;
    }
    auto* at = reinterpret_cast<unsigned char*>(PackedAt(packedEnd_));
    if (head == 1) {
        at[0] = static_cast<unsigned char>(gb2312.size());
    } else {
        // The high bit marks a two-byte length, high part first: 300 bytes (0x12C) are written as
        // 0x81 0x2C. The limit of 0x4000 keeps the high part within six bits.
        at[0] = static_cast<unsigned char>(0x80 | gb2312.size() >> 8);
        at[1] = static_cast<unsigned char>(gb2312.size() & 0xFF);
    }
    if (!gb2312.empty()) std::memcpy(at + head, gb2312.data(), gb2312.size());
    packedEnd_ += need;
    node->packed_ = rowStart;
    packing_ = node;
    ++node->count_;
    return true;
}

// Gives back the bytes of the row packed last; those of any other row stay until ClearNodes.
// count_ is read here, so it must still hold the row's values when this is called.
void TdxTreeList::ReleasePacked(const TdxTreeListNode* node) {
    if (packing_ != node) return;
    if (node->count_ > 0) packedEnd_ = node->packed_;
    packing_ = nullptr;
}

TdxTreeListNode* TdxTreeList::Items(int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError("node index out of bounds (" + std::to_string(index) + ")");
    }
    return NodeAt(index);
}

// The node is read, so it must still exist. A node of another list, or one that is not found at
// its own index, gives -1.
int TdxTreeList::IndexOf(const TdxTreeListNode* node) const {
    if (!node || node->owner_ != this) return -1;
    const int index = node->index_;
    if (index < 0 || index >= Count() || NodeAt(index) != node) return -1;
    return index;
}

TdxTreeListNode* TdxTreeList::GetTopNode() const {
    return count_ == 0 ? nullptr : NodeAt(0);
}

TdxTreeListNode* TdxTreeList::GetLastNode() const {
    return count_ == 0 ? nullptr : NodeAt(count_ - 1);
}

// Finds the first row, in list order, whose value equals the text byte for byte. Searching a
// pending block in its source spares making 256 nodes for each block passed over.
TdxTreeListNode* TdxTreeList::FindText(int index, std::string_view gb2312) const {
    if (index < 0) {
        throw EListError("node value index out of bounds (" + std::to_string(index) + ")");
    }
    const auto at = static_cast<size_t>(index);
    for (size_t block = 0; block < blocks_.size(); ++block) {
        const auto begin = static_cast<uint32_t>(block * NodeBlock::kRows);
        const auto end = std::min(static_cast<uint32_t>(count_),
                                  begin + static_cast<uint32_t>(NodeBlock::kRows));
        if (NodeBlock* made = blocks_[block].get()) {
            for (uint32_t row = begin; row < end; ++row) {
                TdxTreeListNode* node = made->Node(row - begin);
                if (node->HoldsText(at, gb2312)) return node;
            }
            continue;
        }
        // A block not made: its rows are compared in their source, as their nodes would compare
        // them, and only the row found is made.
        auto run =
            std::upper_bound(runs_.begin(), runs_.end(), begin,
                             [](uint32_t row, const SourcedRun& r) { return row < r.first; });
        --run;
        for (uint32_t row = begin; row < end;) {
            while (row >= run->first + run->count) ++run;
            // The block's rows that lie in this run, searched in their source at once.
            const uint32_t count = std::min(end, run->first + run->count) - row;
            // A value past those the run supplies counts as empty, so an empty text matches the
            // first row at once and any other text matches none. For a block from row 512 and a
            // run of rows 256 to 699, 188 rows are searched, beginning 256 rows into the run.
            const uint32_t found =
                at >= run->values ? (gb2312.empty() ? 0 : count)
                                  : sources_[run->source - 1]->Find(
                                        run->sourceRow + (row - run->first), count, index, gb2312);
            if (found < count) return NodeAt(static_cast<int>(row + found));
            row += count;
        }
    }
    return nullptr;
}

// ---- Focused row

void TdxTreeList::SetFocusedNode(TdxTreeListNode* node) {
    // nullptr is accepted and takes the focus off every row.
    if (node && IndexOf(node) < 0) throw EListError("the node is not a row of this list");
    if (node == focused_) return;
    TdxTreeListNode* old = focused_;
    // Focus and scroll position are settled before the event, so a handler sees the new state.
    // Nothing is touched after it, since the handler may clear the rows.
    focused_ = node;
    if (node) MakeVisible(node);
    FireEvent(OnChangeNode, this, old, node);
}

void TdxTreeList::SetFocusedNumber(int index) {
    // A number out of range is ignored, unlike in Items, so GotoFirst on an empty list does
    // nothing.
    if (index < 0 || index >= Count()) return;
    SetFocusedNode(NodeAt(index));
}

void TdxTreeList::GotoFirst() {
    SetFocusedNumber(0);
}

// ---- Scrolling

int TdxTreeList::VisibleRowCount() const {
    // Counts whole rows only: a height of 205 with a header of 20 and rows of 18 gives 10. The
    // result is at least 1, so page steps always move.
    const int rows = RowHeight > 0 ? (Height() - HeaderHeight) / RowHeight : 0;
    return std::max(rows, 1);
}

void TdxTreeList::SetTopVisibleIndex(int index) {
    keptTop_ = -1;
    // With 100 rows and 10 visible the top row is at most 90, which leaves no blank space below
    // the last row.
    const int last = std::max(Count() - VisibleRowCount(), 0);
    topIndex_ = std::clamp(index, 0, last);
}

void TdxTreeList::MakeVisible(const TdxTreeListNode* node) {
    const int index = IndexOf(node);
    if (index < 0) return;
    // Returns to the view from before ClearNodes when the row lies in it. keptTop_ stays set, so a
    // later call can reach it in full once more rows are there: with 40 kept, 10 visible and 46
    // rows the top is 36 for now, and row 45 is still in view.
    if (keptTop_ >= 0 && index >= keptTop_ && index < keptTop_ + VisibleRowCount()) {
        const int last = std::max(Count() - VisibleRowCount(), 0);
        topIndex_ = std::clamp(keptTop_, 0, last);
        return;
    }
    if (index < topIndex_) {
        topIndex_ = index;
    } else if (index >= topIndex_ + VisibleRowCount()) {
        // Scrolls just far enough to make the row the last whole one: row 12 with 10 visible gives
        // top 3.
        topIndex_ = index - VisibleRowCount() + 1;
    }
}

// ---- Painting

std::vector<TdxPaintedCell> TdxTreeList::PaintRows(int first, int count) {
    std::vector<TdxPaintedCell> cells;
    const int begin = std::max(first, 0);
    const int end = std::min(Count(), first + std::max(count, 0));
    const bool highlightFocused = (Options & aoRowSelect) != 0;
    const bool listFocused = Focused();
    // A copy: a handler may change the columns while it runs; it is taken again for the next
    // row when one did.
    std::vector<TdxTreeListColumn*> columns = columns_;
    if (end > begin) cells.reserve(static_cast<size_t>(end - begin) * columns.size());
    try {
        for (int row = begin; row < end; ++row) {
            TdxTreeListNode* node = NodeAt(row);
            const bool isFocused = node == focused_;
            int left = 0;
            // Measured from the top visible row, so rows above the view get positions above the
            // header's lower edge.
            const int top = HeaderHeight + (row - topIndex_) * RowHeight;
            if (columns != columns_) columns = columns_;
            for (TdxTreeListColumn* column : columns) {
                if (!column->Visible) continue;
                const int index = column->Index();
                if (index < 0) continue;  // taken out of the list by a handler
                TCanvas canvas;
                canvas.Font = Font();
                canvas.BrushColor = Color();
                if (isFocused && highlightFocused) {
                    canvas.BrushColor = clHighlight;
                    canvas.Font.Color = clHighlightText;
                }
                AnsiString text = node->GetString(index);
                TAlignment alignment = column->Alignment;
                bool done = false;
                const TRect rect{left, top, left + column->Width, top + RowHeight};
                left += column->Width;
                FireEvent(OnCustomDrawCell, this, &canvas, rect, node, column, isFocused,
                          isFocused && listFocused, false, text, canvas.BrushColor, canvas.Font,
                          alignment, done);
                // The cell is filled after the event, from the same variables the event was given.
                TdxPaintedCell cell;
                cell.Row = row;
                cell.Column = index;
                cell.Text = std::move(text);
                cell.Color = canvas.BrushColor;
                cell.FontColor = canvas.Font.Color;
                cell.Alignment = alignment;
                cell.Done = done;
                cells.push_back(std::move(cell));
                // The handler may have cleared the rows (node is then gone: compare only).
                if (row >= Count() || NodeAt(row) != node) return cells;
            }
        }
    } catch (...) {
        // An exception ends the painting; the cells finished before it are still returned, without
        // the one whose handler raised.
        Application->HandleCurrentException(this);
    }
    return cells;
}

void TdxTreeList::Describe(ControlPicture& picture) {
    TWinControl::Describe(picture);
    picture.kind = ControlKind::List;
    ListParts list;
    list.columns.reserve(columns_.size());
    for (const TdxTreeListColumn* column : columns_) {
        list.columns.push_back({column->Caption, column->Width, column->MinWidth, column->Visible,
                                column->Alignment, column->HeaderAlignment});
    }
    list.count = Count();
    list.focusedRow = focused_ ? focused_->GetIndex() : -1;
    list.topRow = topIndex_;
    list.visibleRows = VisibleRowCount();
    // At least 1, because the row count below divides by it.
    list.rowHeight = std::max(RowHeight, 1);
    list.headerHeight = HeaderHeight;
    list.gridColor = GridLineColor;
    list.showGrid = ShowGrid;
    list.bordered = BorderStyle == TdxBorderStyle::Single;
    list.flat = LookAndFeel != TdxLookAndFeel::Standard;
    list.columnSizing = (Options & aoColumnSizing) != 0;
    // The rows in view, a last one cut by the bottom edge included.
    const int rowsInView = std::clamp(
        (Height() - HeaderHeight + list.rowHeight - 1) / list.rowHeight, 1, kMaxPaintedRows);
    // Rounded up, unlike VisibleRowCount: the 185 pixels of that example show 11 rows, the last
    // one cut. Painting runs handlers, so the figures above are those from before them.
    list.cells = PaintRows(topIndex_, rowsInView);
    picture.list = std::move(list);
}

// ---- User input on rows

void TdxTreeList::UserClickRow(int index) {
    RunGuarded(this, [&] {
        if (!Showing() || !EffectivelyEnabled()) return;
        // The user's own action ends the wait for the former view; otherwise MakeVisible could
        // jump back to it.
        keptTop_ = -1;
        if (TForm* form = ParentForm(); form && !Focused()) form->FocusControl(this, true);
        SetFocusedNumber(index);
        // Comes after the row change, so a click handler finds the clicked row focused. It also
        // runs when the index names no row.
        Click();
    });
}

void TdxTreeList::UserDblClickRow(int index) {
    RunGuarded(this, [&] {
        if (!Showing() || !EffectivelyEnabled()) return;
        keptTop_ = -1;
        if (TForm* form = ParentForm(); form && !Focused()) form->FocusControl(this, true);
        SetFocusedNumber(index);
        DblClick();
    });
}

void TdxTreeList::UserScroll(int rows) {
    // Moves the view only; the focused row stays, even out of sight.
    RunGuarded(this, [&] { SetTopVisibleIndex(topIndex_ + rows); });
}

void TdxTreeList::UserResizeColumn(int column, int width) {
    RunGuarded(this, [&] {
        if (!(Options & aoColumnSizing) || column < 0 || column >= GetColumnCount()) return;
        TdxTreeListColumn* c = columns_[static_cast<size_t>(column)];
        c->Width = std::max(width, c->MinWidth);
    });
}

bool TdxTreeList::DefaultKeyDown(uint16_t key, TShiftState) {
    // Without a focused row this is -1: up and down then go to the first row, and page down to the
    // last row of the first page.
    const int current = focused_ ? IndexOf(focused_) : -1;
    const int last = Count() - 1;
    int target = 0;
    switch (key) {
        case VK_UP:
            target = current < 0 ? 0 : current - 1;
            break;
        case VK_DOWN:
            target = current < 0 ? 0 : current + 1;
            break;
        case VK_HOME:
            target = 0;
            break;
        case VK_END:
            target = last;
            break;
        case VK_PRIOR:
            target = current - VisibleRowCount();
            break;
        case VK_NEXT:
            target = current < 0 ? VisibleRowCount() - 1 : current + VisibleRowCount();
            break;
        default:
            return false;
    }
    keptTop_ = -1;
    // An empty list still takes the key. The return also keeps clamp from getting an upper bound
    // of -1 below its lower bound of 0.
    if (last < 0) return true;
    SetFocusedNumber(std::clamp(target, 0, last));
    // SetFocusedNumber does nothing when the target already has the focus, for example up on the
    // first row, so a row scrolled out of sight is brought back here. focused_ is tested again
    // because a change handler may have cleared it.
    if (focused_) MakeVisible(focused_);
    return true;
}

}  // namespace plat
