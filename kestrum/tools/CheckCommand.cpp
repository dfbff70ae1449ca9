// kestrum-host check: every relation's stored pinyin and wubi codes against the codes the
// host proposes for its name, as the window proposes them (getpym and getwbm, cut to 5
// bytes), listed as a table or as JSON.
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <ostream>

#include "kestrum/codes/InputCodes.h"
#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/tools/RelationRows.h"
#include "kestrum/tools/RelationRules.h"
#include "kestrum/tools/ShownNames.h"
#include "kestrum/tools/Tools.h"
#include "platform/text/AnsiString.h"

namespace kestrum {

namespace {

// One stored code that differs from its proposal; a relation with both codes wrong gives two of
// these. The pointers lead into the vector of relations in RunCheck, which must outlive the
// differences and must not grow or be reordered while they exist. The proposed text is a copy
// because its source lasts for only one turn of the loop there.
struct Difference {
    const StoredRelation* relation;
    std::string_view field;  // spell or fivestrokes
    const std::optional<std::string>* stored;
    std::string proposed;
    const char* reason;  // English, as JSON gives it; null where there is no plain cause
};

// Compares with ASCII ranges, so the answer does not depend on the locale and a byte of a Chinese
// character fails. An empty text passes; ReasonOf deals with an empty stored code before it asks.
bool IsCodeText(std::string_view text) {
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool HasLowerCase(std::string_view text) {
    for (char c : text) {
        if (c >= 'a' && c <= 'z') return true;
    }
    return false;
}

// The plain cause of a difference, where there is one. The table shows it translated, the JSON
// for scripts as it is here.
const char* ReasonOf(std::string_view field, const std::optional<std::string>& stored,
                     const std::string& proposed) {
    // The order of these tests decides which cause is named, and the null test must stand first
    // because the later ones read the value.
    if (!stored) return N_("no code stored (NULL)");
    if (stored->empty()) return field == "spell" ? N_("empty pinyin code") : N_("empty wubi code");
    if (proposed.empty()) return N_("no code can be proposed for the name");
    // Tested before the plain code check, because a blank is not a code character: " AB " would
    // otherwise be called text that is not a code. When the trimmed text is no code either, the
    // next line gives that broader reason.
    if (plat::TrimmedView(*stored) != *stored && IsCodeText(plat::TrimmedView(*stored)))
        return N_("blanks around the code");
    if (!IsCodeText(*stored)) return N_("text that is not a code");
    if (HasLowerCase(*stored)) return N_("lower-case letters");
    // A well-formed code that is merely another one, such as ABC stored where ABD is proposed, has
    // no plain cause.
    return nullptr;
}

// Columns on a terminal: a Chinese character takes two.
size_t DisplayWidth(std::string_view utf8) {
    // Counts lead bytes only, so each character is measured once. For "A中", the bytes 41 E4 B8 AD,
    // the sum is 1 for 41 and 2 for E4, with B8 and AD skipped: width 3.
    size_t width = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) == 0x80) continue;
        width += byte >= 0xE1 ? 2 : 1;  // U+1000 and up: CJK and full-width forms
    }
    return width;
}

// Null and empty get words of their own, so that neither leaves a blank cell. The quotes make
// blanks around a code visible.
std::string Shown(const std::optional<std::string>& stored) {
    if (!stored) return _("(null)");
    if (stored->empty()) return _("(empty)");
    if (plat::TrimmedView(*stored) != *stored) return "\"" + *stored + "\"";
    return *stored;
}

void WriteTable(std::ostream& out, const std::vector<Difference>& differences, size_t total) {
    if (differences.empty()) {
        out << FormatMessage(_("All {1} relations have the codes proposed for their names.\n"),
                             {std::to_string(total)});
        return;
    }
    // The headings are an ordinary first row, so the column widths below take them into account
    // too.
    std::vector<std::array<std::string, 6>> rows = {
        {_("code"), _("name"), _("field"), _("stored"), _("proposed"), _("reason")}};
    size_t differing = 0;
    const StoredRelation* last = nullptr;
    for (const Difference& d : differences) {
        // Counts relations, not differences. RunCheck appends both fields of a relation before it
        // goes on to the next, so equal pointers stand side by side: differences of relations A,
        // A, B add 1, 0 and 1, giving 2. Sorting the list otherwise would break this count.
        differing += d.relation != last;
        last = d.relation;
        rows.push_back({d.relation->code, d.relation->name, std::string(ColumnName(d.field)),
                        Shown(*d.stored), d.proposed.empty() ? _("(empty)") : d.proposed,
                        d.reason ? Translate(d.reason) : ""});
    }
    // Widths are in terminal columns, not bytes, or rows with Chinese names would not line up.
    std::array<size_t, 6> widths{};
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // The width is the maximum over all rows, so the subtraction cannot go below zero. In
            // a column 6 wide, a name of two Chinese characters takes 4 and gets 6 - 4 + 2 = 4
            // blanks.
            if (c + 1 < row.size()) line += std::string(widths[c] - DisplayWidth(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
    out << FormatMessage(
        _("{1} of {2} relations differ from the codes proposed for their names.\n"),
        {std::to_string(differing), std::to_string(total)});
}

// Unlike the table, this writes the same structure when nothing differs: an empty differences
// array and a differing count of 0. Scripts need no special case.
void WriteJson(std::ostream& out, const std::vector<Difference>& differences, size_t total) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    size_t differing = 0;
    const StoredRelation* last = nullptr;
    for (const Difference& d : differences) {
        differing += d.relation != last;
        last = d.relation;
        // A stored NULL becomes JSON null and an empty code stays "", so a script can tell them
        // apart. The reason stays in English whatever the user's language is, and ordered_json
        // keeps the keys in the order given here.
        list.push_back(
            {{"code", d.relation->code},
             {"name", d.relation->name},
             {"field", d.field},
             {"stored", *d.stored ? nlohmann::ordered_json(**d.stored) : nlohmann::ordered_json()},
             {"proposed", d.proposed},
             {"reason", d.reason ? nlohmann::ordered_json(d.reason) : nlohmann::ordered_json()}});
    }
    out << nlohmann::ordered_json{{"relations", total},
                                  {"differing", differing},
                                  {"differences", list}}
               .dump(2)
        << '\n';
}

}  // namespace

int RunCheck(const Invocation& invocation, std::ostream& out, std::ostream& err) {
    try {
        const Settings& settings = invocation.settings;
        const auto codes = InputCodes::Load(settings.pinyinDictionary, settings.wubiDictionary);
        // Differences point into this vector, so it is const and declared ahead of them.
        const std::vector<StoredRelation> relations =
            ReadRelations(*OpenRelationDatabase(settings));
        std::vector<Difference> differences;
        for (const StoredRelation& relation : relations) {
            // Pinyin stands first and wubi second here, in stored, and in kRelationColumns from
            // index 2. The loop uses one index k for all three, so their orders must stay the
            // same.
            const std::string proposed[] = {
                codes->Pinyin(relation.name).substr(0, kMaxInputCodeBytes),
                codes->Wubi(relation.name).substr(0, kMaxInputCodeBytes)};
            const std::optional<std::string>* stored[] = {&relation.spell, &relation.fivestrokes};
            for (int k = 0; k < 2; ++k) {
                // A null code is reported even when the proposal is empty, since only a present
                // value can match. An empty code with an empty proposal counts as equal.
                if (*stored[k] && **stored[k] == proposed[k]) continue;
                const std::string_view field = kRelationColumns[2 + k];
                differences.push_back({&relation, field, stored[k], proposed[k],
                                       ReasonOf(field, *stored[k], proposed[k])});
            }
        }
        if (invocation.tool.format == ReportFormat::Json) {
            WriteJson(out, differences, relations.size());
        } else {
            WriteTable(out, differences, relations.size());
        }
        out.flush();
        // Differences have an exit code of their own, so a script can tell them from a check that
        // failed, which returns kExitError.
        return differences.empty() ? kExitDone : kExitFindings;
    } catch (const std::exception& error) {
        err << FormatMessage("kestrum-host: check: {1}\n", {error.what()});
        return kExitError;
    }
}

}  // namespace kestrum
