// The saves proof_save_driver makes and the lines it records, shared with the proofs that
// read its records back. Every value follows from the relation code, so a reader knows what
// each save wrote.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/proof/ProofRig.h"

namespace proof {

inline std::string SixDigits(int code) {
    std::string text = std::to_string(code);
    return std::string(text.size() < 6 ? 6 - text.size() : 0, '0') + text;
}

inline std::string LastFour(int code) {
    return SixDigits(code).substr(2);
}

// What the driver's insertion of a code writes, and what its modification then writes.
inline Relation InsertedRelation(int code) {
    static const char* const kNames[] = {"表叔", "堂姐夫", "外甥媳妇", "干亲"};
    return {SixDigits(code), kNames[code % 4] + SixDigits(code), "I" + LastFour(code),
            "F" + LastFour(code)};
}

inline Relation ModifiedRelation(int code) {
    Relation r = InsertedRelation(code);
    r.spell = "M" + LastFour(code);
    r.five = "N" + LastFour(code);
    return r;
}

inline std::string SaveFields(const Relation& r) {
    return r.code + "\t" + r.name + "\t" + r.spell + "\t" + r.five;
}

// One line of a driver's record.
struct Outcome {
    std::string status;  // ok, failed, silent
    std::string kind;    // insert, modify
    Relation relation;
    std::string message;  // of a failure
};

// The complete lines of a record; a line cut short by a kill is not one.
inline std::vector<Outcome> ReadRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Outcome> outcomes;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> fields;
        std::stringstream line(text.substr(start, end - start));
        for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
        Outcome o;
        if (fields.size() > 0) o.status = fields[0];
        if (fields.size() > 1) o.kind = fields[1];
        if (fields.size() > 5) o.relation = {fields[2], fields[3], fields[4], fields[5]};
        if (fields.size() > 6) o.message = fields[6];
        outcomes.push_back(o);
    }
    return outcomes;
}

}  // namespace proof
