// The screen's input handler on any request body: the JSON of POST /api/input is parsed as
// the server parses it and each event is applied to a form with the relation window's kinds
// of controls (edits with byte limits, a masked edit, buttons, a tree list with rows, a combo
// box, a radio button, a label, a panel), then the form's picture is taken as the page would
// get it. The relation window itself is compiled for GB2312 and cannot be built by clang.
// Properties: a malformed event is refused with BadInput and nothing else escapes; handlers'
// errors go to the error report; every edit holds GB2312 within its byte limit with a
// selection inside its text; the picture is valid JSON text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "kestrum/screen/protocol/FormSnapshot.h"
#include "kestrum/screen/protocol/WindowInput.h"
#include "platform/text/CodePage.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TComboBox.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TLabel.h"
#include "platform/ui/TMaskEdit.h"
#include "platform/ui/TPanel.h"
#include "platform/ui/TRadioButton.h"

namespace {

void Require(bool holds, const char* what, const std::string& detail = {}) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s %s\n", what, detail.c_str());
    std::abort();
}

template <class T>
T* Make(plat::TComponent* owner, plat::TWinControl* parent, const char* name, int left, int top,
        int width, int height) {
    auto* control = new T(owner);
    control->Name = name;
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

// A window of the relation window's shape; its handlers do what the window's do to the
// platform (move the focus, change texts, clear and refill rows, raise).
class FuzzForm : public plat::TForm {
  public:
    explicit FuzzForm(plat::TComponent* owner) : TForm(owner) {
        Name = "FuzzForm";
        KeyPreview = true;
        SetBounds(0, 0, 480, 360);
        list = Make<plat::TdxTreeList>(this, this, "Tlst_Relation", 0, 0, 480, 200);
        list->Options = plat::aoColumnSizing | plat::aoRowSelect;
        for (const char* column : {"TLC_Code", "TLC_Name", "TLC_Spell"}) {
            auto* c = new plat::TdxTreeListColumn(this);
            c->Name = column;
            c->SetTreeList(list);
        }
        Fill(40);
        panel = Make<plat::TPanel>(this, this, "Pnl_Relation", 0, 200, 480, 160);
        code = Make<plat::TEdit>(this, panel, "Edt_Code", 8, 8, 100, 21);
        code->MaxLength = 6;
        name = Make<plat::TEdit>(this, panel, "Edt_Name", 8, 32, 200, 21);
        name->MaxLength = 40;
        free = Make<plat::TEdit>(this, panel, "Edt_Free", 8, 56, 200, 21);
        mask = Make<plat::TMaskEdit>(this, panel, "Med_Date", 220, 8, 100, 21);
        mask->MaxLength = 10;
        combo = Make<plat::TComboBox>(this, panel, "Cmb_Kind", 220, 32, 100, 21);
        combo->Items = {"a", "b"};
        radio = Make<plat::TRadioButton>(this, panel, "Rad_One", 220, 56, 100, 21);
        Make<plat::TLabel>(this, panel, "Label1", 330, 8, 60, 13)->SetCaption("Label");
        save = Make<plat::TButton>(this, panel, "But_sav", 8, 100, 75, 25);
        save->SetCaption("&Save");
        reload = Make<plat::TButton>(this, panel, "But_reload", 90, 100, 75, 25);
        reload->SetCaption("&Reload");
        // A second control of the same name: found by its path only.
        Make<plat::TButton>(this, panel, "But_sav", 170, 100, 75, 25)->SetCaption("Twin");

        list->OnChangeNode = [this](plat::TObject*, plat::TdxTreeListNode*,
                                    plat::TdxTreeListNode* node) {
            if (node) code->SetText(node->GetString(0));
        };
        list->OnDblClick = [this](plat::TObject*) { name->SetFocus(); };
        code->OnKeyDown = [this](plat::TObject*, uint16_t& key, plat::TShiftState) {
            if (key == plat::VK_RETURN) name->SetFocus();
        };
        name->OnExit = [this](plat::TObject*) { free->SetText(name->Text() + "!"); };
        save->OnClick = [this](plat::TObject*) {
            if (name->Text().empty()) throw std::runtime_error("no name");
            list->Items(0)->SetValue(1, plat::Variant::FromAnsi(name->Text()));
        };
        reload->OnClick = [this](plat::TObject*) {
            list->ClearNodes();
            Fill(static_cast<int>(name->Text().size()));
        };
        DoCreate();
    }

    void Fill(int rows) {
        for (int i = 0; i < rows; ++i) {
            plat::TdxTreeListNode* node = list->Add();
            node->SetValue(0, plat::Variant::FromAnsi(std::to_string(i)));
            node->SetValue(1, plat::Variant::FromUtf8("名称" + std::to_string(i)));
            node->SetValue(2, plat::Variant::FromAnsi("MC"));
        }
    }

    plat::TdxTreeList* list;
    plat::TPanel* panel;
    plat::TEdit *code, *name, *free;
    plat::TMaskEdit* mask;
    plat::TComboBox* combo;
    plat::TRadioButton* radio;
    plat::TButton *save, *reload;
};

void CheckEdit(const plat::TCustomEdit& edit) {
    const std::string text = edit.Text();
    Require(plat::IsValidAnsi(text), "an edit holds GB2312", edit.Name);
    Require(edit.MaxLength == 0 || static_cast<int>(text.size()) <= edit.MaxLength,
            "an edit keeps its byte limit", edit.Name);
    Require(edit.SelStart() >= 0 && edit.SelLength() >= 0 &&
                edit.SelStart() + edit.SelLength() <= static_cast<int>(text.size()),
            "the selection lies inside the text", edit.Name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        plat::Application->OnException = [](plat::TObject*, const std::exception&) {};
        return true;
    }();
    (void)quiet;
    const nlohmann::json request =
        nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded() || !request.is_object()) return 0;
    const auto events = request.find("events");
    if (events == request.end() || !events->is_array()) return 0;

    auto form = std::make_unique<FuzzForm>(plat::Application);
    form->Show();
    for (const nlohmann::json& event : *events) {
        try {
            kestrum::screen::ApplyInput(*form, event);
        } catch (const kestrum::screen::BadInput&) {
            // A malformed event: the server answers 400.
        }
        for (const plat::TCustomEdit* edit : {static_cast<plat::TCustomEdit*>(form->code),
                                              static_cast<plat::TCustomEdit*>(form->name),
                                              static_cast<plat::TCustomEdit*>(form->free),
                                              static_cast<plat::TCustomEdit*>(form->mask)}) {
            CheckEdit(*edit);
        }
    }
    kestrum::screen::JsonWriter out;
    kestrum::screen::WriteForm(out, *form, 1, 1);
    const std::string picture = out.Take();
    Require(nlohmann::json::accept(picture), "the picture is JSON");
    return 0;
}
