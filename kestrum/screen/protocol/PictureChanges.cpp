// Writing a window's picture whole, or as its changes from the picture the page holds.
#include "kestrum/screen/protocol/PictureChanges.h"

#include <cstring>

namespace kestrum::screen {

namespace {

using Part = WindowPicture::Part;
using Member = WindowPicture::Member;
using Row = WindowPicture::Row;
using Nested = WindowPicture::Nested;

void WritePart(JsonWriter& out, const WindowPicture& picture, uint32_t index) {
    const Part& part = picture.parts[index];
    out.BeginObject();
    for (const Member& member : part.members) {
        out.Key(member.key);
        switch (member.nested) {
            case Nested::None:
                out.Raw(picture.Text(member.begin, member.end));
                break;
            case Nested::Children:
                out.BeginArray();
                for (const uint32_t child : part.children) WritePart(out, picture, child);
                out.EndArray();
                break;
            case Nested::Rows:
                out.BeginArray();
                for (const Row& row : part.rows) out.Raw(picture.Text(row.begin, row.end));
                out.EndArray();
                break;
        }
    }
    out.EndObject();
}

// The same controls in the same places: each part has the handle and the children it had.
bool SameShape(const WindowPicture& now, const WindowPicture& before) {
    if (now.parts.size() != before.parts.size()) return false;
    for (size_t i = 0; i < now.parts.size(); ++i) {
        if (now.parts[i].id != before.parts[i].id ||
            now.parts[i].children != before.parts[i].children)
            return false;
    }
    return true;
}

const Member* Find(const Part& part, const char* key, size_t& hint) {
    // The members come in the same order each time: the next one is nearly always the one.
    for (size_t n = 0; n < part.members.size(); ++n) {
        const Member& member = part.members[(hint + n) % part.members.size()];
        if (std::strcmp(member.key, key) == 0) {
            hint = (hint + n + 1) % part.members.size();
            return &member;
        }
    }
    return nullptr;
}

bool SameRows(const WindowPicture& now, const Part& a, const WindowPicture& before, const Part& b) {
    if (a.rows.size() != b.rows.size()) return false;
    for (size_t i = 0; i < a.rows.size(); ++i) {
        if (a.rows[i].index != b.rows[i].index ||
            now.Text(a.rows[i].begin, a.rows[i].end) != before.Text(b.rows[i].begin, b.rows[i].end))
            return false;
    }
    return true;
}

// The row of that index among the rows the page holds, or none. They are consecutive.
const Row* RowAt(const Part& part, int index) {
    if (part.rows.empty()) return nullptr;
    const int first = part.rows.front().index;
    if (index < first || index - first >= static_cast<int>(part.rows.size())) return nullptr;
    const Row& row = part.rows[static_cast<size_t>(index - first)];
    return row.index == index ? &row : nullptr;
}

// What differs in a part: the members set anew, the members gone, and its rows.
struct PartChanges {
    std::vector<const Member*> set;
    std::vector<const char*> gone;
    bool rows = false;
    bool Any() const { return !set.empty() || !gone.empty() || rows; }
};

PartChanges ChangesOf(const WindowPicture& now, const Part& a, const WindowPicture& before,
                      const Part& b) {
    PartChanges changes;
    size_t hint = 0;
    for (const Member& member : a.members) {
        const Member* was = Find(b, member.key, hint);
        if (member.nested == Nested::Rows) {
            changes.rows = !was || was->nested != Nested::Rows || !SameRows(now, a, before, b);
            continue;
        }
        if (member.nested != Nested::None) continue;  // children: the same, by the shape
        if (!was || was->nested != Nested::None ||
            now.Text(member.begin, member.end) != before.Text(was->begin, was->end))
            changes.set.push_back(&member);
    }
    hint = 0;
    for (const Member& member : b.members) {
        if (!Find(a, member.key, hint)) changes.gone.push_back(member.key);
    }
    return changes;
}

// {"gone": [...], "id": handle, "rows": [...], "set": {...}}, each only where it has something;
// the id only for a control.
void WritePartChanges(JsonWriter& out, const PartChanges& changes, const WindowPicture& now,
                      const Part& a, const WindowPicture& before, const Part& b, bool withId) {
    out.BeginObject();
    if (!changes.gone.empty()) {
        out.Key("gone");
        out.BeginArray();
        for (const char* key : changes.gone) out.String(key);
        out.EndArray();
    }
    if (withId) out.Member("id", a.id);
    if (changes.rows) {
        // A row the page holds as it is now is given by its index alone.
        out.Key("rows");
        out.BeginArray();
        for (const Row& row : a.rows) {
            const Row* held = RowAt(b, row.index);
            const std::string_view text = now.Text(row.begin, row.end);
            if (held && before.Text(held->begin, held->end) == text) {
                out.Int(row.index);
            } else {
                out.Raw(text);
            }
        }
        out.EndArray();
    }
    if (!changes.set.empty()) {
        out.Key("set");
        out.BeginObject();
        for (const Member* member : changes.set) {
            out.Key(member->key);
            out.Raw(now.Text(member->begin, member->end));
        }
        out.EndObject();
    }
    out.EndObject();
}

}  // namespace

void WriteWhole(JsonWriter& out, const WindowPicture& picture) {
    if (!picture.parts.empty()) WritePart(out, picture, 0);
}

void WriteChanges(JsonWriter& out, const WindowPicture& now, const WindowPicture& before) {
    if (now.id != before.id || now.parts.empty() || !SameShape(now, before)) {
        WriteWhole(out, now);
        return;
    }
    out.BeginObject();
    out.Key("controls");
    out.BeginArray();
    for (size_t i = 1; i < now.parts.size(); ++i) {
        const PartChanges changes = ChangesOf(now, now.parts[i], before, before.parts[i]);
        if (changes.Any())
            WritePartChanges(out, changes, now, now.parts[i], before, before.parts[i], true);
    }
    out.EndArray();
    const PartChanges form = ChangesOf(now, now.parts[0], before, before.parts[0]);
    if (form.Any()) {
        out.Key("form");
        WritePartChanges(out, form, now, now.parts[0], before, before.parts[0], false);
    }
    out.Member("id", now.id);
    out.Member("patch", true);
    out.EndObject();
}

}  // namespace kestrum::screen
