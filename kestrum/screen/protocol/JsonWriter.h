// JSON text written as it is produced, for the screen's answers: no document is built.
// Strings are escaped as nlohmann::json's compact dump escapes them (dump(-1) with invalid
// UTF-8 replaced). The page reads members by name, in any order; the screen writes them in
// ascending byte order all the same, so that a test can compare an answer with the dump of
// the document it stands for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrum::screen {

class JsonWriter {
  public:
    JsonWriter() = default;
    // With room for capacity bytes, so that the text is seldom moved while it grows.
    explicit JsonWriter(size_t capacity) { out_.reserve(capacity); }

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // The key of the object's next member; its value follows. Keys are the code's own
    // names: plain ASCII, nothing to escape.
    void Key(std::string_view key);

    void String(std::string_view text);
    void Int(int64_t value);
    void Bool(bool value);
    void Null();
    // A value that another writer wrote.
    void Raw(std::string_view text) {
        Separate();
        out_ += text;
    }

    // A member in one call.
    void Member(std::string_view key, std::string_view text) {
        Key(key);
        String(text);
    }
    void Member(std::string_view key, const char* text) {
        Key(key);
        String(text);
    }
    void Member(std::string_view key, const std::string& text) {
        Key(key);
        String(text);
    }
    void Member(std::string_view key, int value) {
        Key(key);
        Int(value);
    }
    void Member(std::string_view key, int64_t value) {
        Key(key);
        Int(value);
    }
    void Member(std::string_view key, bool value) {
        Key(key);
        Bool(value);
    }

    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }
    size_t Size() const { return out_.size(); }
    // The next value stands alone: no comma before it. For a writer that keeps values apart
    // and puts them together later.
    void StartValue() { separate_ = false; }

  private:
    void Separate() {
        if (separate_) out_ += ',';
        separate_ = true;
    }
    void Open(char bracket) {
        Separate();
        out_ += bracket;
        separate_ = false;
    }
    void Close(char bracket) {
        out_ += bracket;
        separate_ = true;
    }

    std::string out_;
    bool separate_ = false;  // whether a comma comes before the next value or key
};

}  // namespace kestrum::screen
