// The tree list, used here as a flat grid: columns, top-level rows with variant values, a
// focused row with its change event, custom cell drawing, and a paint call that draws a range
// of rows (the screen asks only for the rows it shows).
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/treelist/TdxTreeListColumn.h"
#include "platform/treelist/TdxTreeListNode.h"
#include "platform/ui/ControlPicture.h"
#include "platform/ui/TWinControl.h"

namespace plat {

enum TdxTreeListOption : unsigned {
    aoColumnSizing = 1,
    aoRowSelect = 2,
    aoEditing = 4,
    aoTabThrough = 8,
    aoColumnMoving = 16,
    aoMultiSelect = 32,
};

enum class TdxLookAndFeel { Standard, Flat, UltraFlat };
enum class TdxBorderStyle { None, Single };

using TdxChangeNodeEvent =
    std::function<void(TObject* sender, TdxTreeListNode* oldNode, TdxTreeListNode* node)>;
using TdxCustomDrawCellEvent = std::function<void(
    TObject* sender, TCanvas* canvas, TRect rect, TdxTreeListNode* node, TdxTreeListColumn* column,
    bool selected, bool focused, bool newItemRow, AnsiString& text, TColor& color, TFont& font,
    TAlignment& alignment, bool& done)>;

// Rows whose GB2312 texts something else holds and keeps as they are (a dataset's loaded
// rows): a list filled from them refers to their texts instead of copying them.
class PLATFORM_API TdxRowSource {
  public:
    virtual ~TdxRowSource();
    // The text of value index of a row of the source, for each index below the value count the
    // list was given with the row. The view lives as long as the source.
    virtual std::string_view Text(uint32_t row, int index) const = 0;
    // Of count rows from first on, the first whose value index is the text, as Text gives the
    // value, counted from first; count when none is. A source may find it faster than by
    // asking Text row by row, as this one does.
    virtual uint32_t Find(uint32_t first, uint32_t count, int index, std::string_view text) const;
};

// One drawn cell as the paint call reports it: the picture's own cell.
using TdxPaintedCell = PaintedCell;

class PLATFORM_API TdxTreeList : public TWinControl {
  public:
    explicit TdxTreeList(TComponent* owner);
    ~TdxTreeList() override;

    // ---- Columns
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    // Raises EListError for an index outside the columns.
    TdxTreeListColumn* Columns(int index) const;
    // The column whose component Name matches (ASCII case ignored), or none.
    TdxTreeListColumn* ColumnByName(const AnsiString& name) const;

    // ---- Rows
    // Appends a new top-level row after the last one.
    TdxTreeListNode* Add();
    // Appends count rows whose values 0 to values - 1 are the texts the source gives for its
    // rows first, first + 1, ...: the list keeps the source and copies no text, and makes a
    // value's variant only when it is asked for. Raises EListError, adding nothing, when
    // values lies outside 0 to the column count + 1 (the indexes a value may be set at).
    void AddSourcedRows(std::shared_ptr<const TdxRowSource> source, uint32_t first, uint32_t count,
                        int values);
    // Removes every row. The focus goes with them, without a change-node event. The list
    // keeps the user's place for the rows that come back: until the user next scrolls or
    // moves in it, a row focused that lay in the view before the clear is shown where it was
    // (see MakeVisible).
    void ClearNodes();
    int Count() const { return count_; }
    // Raises EListError for an index outside the rows.
    TdxTreeListNode* Items(int index) const;
    int IndexOf(const TdxTreeListNode* node) const;  // -1 when not a row of this list
    // The first row, or none.
    TdxTreeListNode* GetTopNode() const;
    TdxTreeListNode* GetLastNode() const;
    // The first row whose value at index equals the GB2312 text, as GetValue(index) ==
    // Variant::FromCheckedAnsi(gb2312) would judge it (a value never set is empty text), or
    // none. A packed or sourced text is compared where it lies, without making a variant.
    // Raises EListError for a negative index.
    TdxTreeListNode* FindText(int index, std::string_view gb2312) const;

    // ---- Focused row
    TdxTreeListNode* GetFocused() const { return focused_; }
    // Makes the row focused (none takes the focus away) and scrolls it into view;
    // OnChangeNode runs once when the focused row changes, not when it stays. Raises
    // EListError for a node that is not a row of this list.
    void SetFocusedNode(TdxTreeListNode* node);
    // Focuses the row of the index; an index outside the rows does nothing.
    void SetFocusedNumber(int index);
    void GotoFirst();

    // ---- Scrolling. Rows are RowHeight pixels under a HeaderHeight header.
    int TopVisibleIndex() const { return topIndex_; }
    void SetTopVisibleIndex(int index);
    // (Height - HeaderHeight) / RowHeight, at least 1.
    int VisibleRowCount() const;
    // Scrolls as little as brings the row into view; after ClearNodes a row that lay in the
    // view before brings the view back to where it was instead.
    void MakeVisible(const TdxTreeListNode* node);

    // ---- Painting: each cell of each visible column of the rows from first, at most count
    // rows. The default colours (the list's colour; the focused row highlighted) are handed
    // to OnCustomDrawCell, which may change them. An exception of the handler goes to the
    // application's error report, and the cells drawn so far are returned.
    std::vector<TdxPaintedCell> PaintRows(int first, int count);
    // Its columns, state and the rows in view (up to kMaxPaintedRows), painted.
    void Describe(ControlPicture& picture) override;

    // ---- User input on rows (exceptions go to the error report). A disabled or hidden list
    // ignores them.
    // The list takes the focus (by click), the row of the index becomes the focused row (an
    // index outside the rows focuses none), then OnClick runs.
    void UserClickRow(int index);
    // As a click, then OnDblClick runs.
    void UserDblClickRow(int index);
    // Scrolls by whole rows; positive scrolls down.
    void UserScroll(int rows);
    // Resizes a column by the user's dragging (aoColumnSizing); the width is kept at least
    // at the column's MinWidth.
    void UserResizeColumn(int column, int width);

    // Up, Down, Home, End, PgUp and PgDn move the focused row and keep it in view.
    bool DefaultKeyDown(uint16_t key, TShiftState shift) override;

    // ---- Settings
    unsigned Options = 0;  // TdxTreeListOption flags
    bool ShowButtons = true;
    bool ShowLines = true;
    bool ShowRoot = true;
    bool ShowGrid = false;
    bool ShowRowFooter = false;
    TColor GridLineColor = clBtnFace;
    TColor FixedBandLineColor = clBtnFace;
    int FixedBandLineWidth = 1;
    TColor TreeLineColor = clGrayText;
    TdxLookAndFeel LookAndFeel = TdxLookAndFeel::Standard;
    TdxBorderStyle BorderStyle = TdxBorderStyle::Single;
    int BandCount = 1;
    int HeaderPanelRowCount = 1;
    bool DefaultLayout = true;
    int RowHeight = 18;
    int HeaderHeight = 18;

    // ---- Events
    TdxChangeNodeEvent OnChangeNode;
    TdxCustomDrawCellEvent OnCustomDrawCell;

  private:
    friend class TdxTreeListColumn;
    friend class TdxTreeListNode;
    // Rows are made in blocks, so that a long list costs few allocations and every node keeps
    // its address while it lives; the row of an index is found from its block. A block whose
    // rows are all sourced is made only when one of its rows is first asked for: until then
    // its rows are no more than their run of sourced rows, so that a long list filled from a
    // dataset costs next to nothing beyond the dataset's rows (a list shows a few rows at a
    // time).
    struct NodeBlock;
    // Rows first to first + count - 1 of the list, the rows of source number source (counted
    // from 1) from sourceRow on, each with values values.
    struct SourcedRun {
        uint32_t first;
        uint32_t count;
        uint32_t source;
        uint32_t sourceRow;
        uint32_t values;
    };
    TdxTreeListNode* NodeAt(int index) const;
    // Makes the nodes of a block not made yet, from the runs of its rows.
    NodeBlock& MakeBlock(size_t block) const;
    std::vector<TdxTreeListColumn*> columns_;
    // A null block has not been made yet: every row in it lies in one of runs_.
    mutable std::vector<std::unique_ptr<NodeBlock>> blocks_;
    std::vector<SourcedRun> runs_;  // in the order of their rows
    int count_ = 0;
    TdxTreeListNode* focused_ = nullptr;
    int topIndex_ = 0;
    int keptTop_ = -1;  // the top row before the last ClearNodes, until the user moves; -1: none

    // The rows' packed texts, in chunks that are never moved or grown, so that filling a long
    // list copies no text twice. A place is a chunk's number times kChunkBytes plus the offset
    // in it; a row's texts lie in one chunk, one after another.
    static constexpr uint32_t kChunkBytes = 64 * 1024;
    // A row whose texts would take more stays a row of made variants.
    static constexpr uint32_t kPackedRowBytes = 16 * 1024;
    char* PackedAt(uint32_t place) const {
        return chunks_[place / kChunkBytes].get() + place % kChunkBytes;
    }
    // Appends the text as the row's next packed value; false when the row cannot take it
    // packed, which leaves everything as it was.
    inline bool AppendPacked(TdxTreeListNode* node, int index, std::string_view gb2312);
    bool AppendPackedSlow(TdxTreeListNode* node, std::string_view gb2312);
    // The row no longer packs its texts: the store's end goes back to the row's start if the
    // row was the last one to pack.
    void ReleasePacked(const TdxTreeListNode* node);
    std::vector<std::unique_ptr<char[]>> chunks_;
    uint32_t packedEnd_ = 0;                    // the next free place
    const TdxTreeListNode* packing_ = nullptr;  // the row whose texts end at packedEnd_

    // The sources of the sourced rows; a row names its source by its number counted from 1.
    std::vector<std::shared_ptr<const TdxRowSource>> sources_;
};

inline bool TdxTreeList::AppendPacked(TdxTreeListNode* node, int index, std::string_view gb2312) {
    if (node->made_ || node->source_ != 0 || index < 0 ||
        static_cast<uint32_t>(index) != node->count_ || index > GetColumnCount()) {
        return false;
    }
    // The common case: the row being filled goes on in its chunk with a short text.
    const uint32_t offset = packedEnd_ % kChunkBytes;
    if (node->count_ == 0 || packing_ != node || gb2312.size() >= 0x80 ||
        packedEnd_ / kChunkBytes >= chunks_.size() || offset + 1 + gb2312.size() > kChunkBytes ||
        packedEnd_ - node->packed_ + 1 + gb2312.size() > kPackedRowBytes) {
        return AppendPackedSlow(node, gb2312);
    }
    char* at = PackedAt(packedEnd_);
    *at = static_cast<char>(gb2312.size());
    if (!gb2312.empty()) std::memcpy(at + 1, gb2312.data(), gb2312.size());
    packedEnd_ += static_cast<uint32_t>(1 + gb2312.size());
    ++node->count_;
    return true;
}

inline void TdxTreeListNode::SetValue(int index, Variant value) {
    SetValueSlow(index, std::move(value));
}

inline void TdxTreeListNode::SetCheckedAnsi(int index, std::string_view gb2312) {
    if (owner_->AppendPacked(this, index, gb2312)) return;
    SetValueSlow(index, Variant::FromCheckedAnsi(gb2312));
}

}  // namespace plat
