// The page's side of an answer's windows, as web/picture.js takes them, for the tests.
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrum::screen::page {

using json = nlohmann::json;

// What the page does with an answer's windows: a window given whole is taken as it is; one
// given as changes updates the picture held of it. None when a change is of a picture or a
// row that is not held.
inline std::optional<json> WholePictures(const json& held, const json& windows) {
    const auto set = [](json& target, const json& change) {
        if (const auto gone = change.find("gone"); gone != change.end()) {
            for (const json& key : *gone) target.erase(key.get<std::string>());
        }
        if (const auto given = change.find("set"); given != change.end()) {
            for (auto it = given->begin(); it != given->end(); ++it) target[it.key()] = it.value();
        }
    };
    json pictures = json::array();
    for (const json& entry : windows) {
        if (!entry.contains("patch")) {
            pictures.push_back(entry);
            continue;
        }
        const auto was = std::find_if(held.begin(), held.end(),
                                      [&](const json& w) { return w["id"] == entry["id"]; });
        if (was == held.end()) return std::nullopt;
        json picture = *was;
        if (entry.contains("form")) set(picture, entry["form"]);
        for (const json& change : entry["controls"]) {
            // The control of that id, anywhere in the tree.
            json* control = nullptr;
            const auto find = [&](auto& self, json& controls) -> void {
                for (json& c : controls) {
                    if (c["id"] == change["id"]) control = &c;
                    if (c.contains("children")) self(self, c["children"]);
                }
            };
            find(find, picture["controls"]);
            if (!control) return std::nullopt;
            set(*control, change);
            if (change.contains("rows")) {
                json rows = json::array();
                for (const json& row : change["rows"]) {
                    if (!row.is_number()) {
                        rows.push_back(row);
                        continue;
                    }
                    const json& before = (*control)["rows"];
                    const auto same =
                        std::find_if(before.begin(), before.end(),
                                     [&](const json& r) { return r["index"] == row; });
                    if (same == before.end()) return std::nullopt;
                    rows.push_back(*same);
                }
                (*control)["rows"] = rows;
            }
        }
        pictures.push_back(picture);
    }
    return pictures;
}

}  // namespace kestrum::screen::page
