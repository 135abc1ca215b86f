#pragma once

// The text of one statement, as a view of a string that ends with a NUL: a literal or a std::string.
// Handing SQLite the length with its NUL spares it a copy of the text at every prepare.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavelmoor::sqlite {

class SqlText {
public:
    SqlText(const char* text) : text_(text) {}
    SqlText(const std::string& text) : text_(text) {}
    // A temporary string would be gone before the statement is prepared.
    SqlText(std::string&&) = delete;

    const char* data() const { return text_.data(); }
    std::size_t size() const { return text_.size(); }
    std::string_view view() const { return text_; }

private:
    std::string_view text_;
};

} // namespace tavelmoor::sqlite
