// Many names kept in one block, as the listing of a whole folder tree needs them:
// a name costs its own bytes and eight more, where a std::string each would
// cost forty or more, so a run over a hundred thousand pictures stays small.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TNameList {
public:
    TNameList() = default;
    explicit TNameList(const std::vector<std::string>& Names);

    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    void push_back(std::string_view Name);
    // Name k, valid until the next push_back.
    std::string_view View(size_t k) const;
    std::string operator[](size_t k) const { return std::string(View(k)); }
    // Gives back the room growing left over.
    void ShrinkToFit();

private:
    std::string text_;          // the names one after another
    std::vector<size_t> ends_;  // where each name ends in text_
};
