// A row of the relation table as the tests write, read and compare it, in UTF-8.
#pragma once

#include <ostream>
#include <string>

namespace pelmora::test {

struct Relation {
    std::string code, name, spell, five;  // UTF-8
    bool operator==(const Relation&) const = default;
};

// "{code, name, spell, five}", for failure messages.
inline std::string Describe(const Relation& r) {
    return "{" + r.code + ", " + r.name + ", " + r.spell + ", " + r.five + "}";
}

// What GoogleTest prints for a relation that differs from the one expected.
inline std::ostream& operator<<(std::ostream& os, const Relation& r) {
    return os << Describe(r);
}

}  // namespace pelmora::test
