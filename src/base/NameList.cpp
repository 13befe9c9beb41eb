// The compact list of names; see NameList.h.
#include "base/NameList.h"

// Each name is appended to one shared text, and its end offset is recorded, so a list costs one
// string and one vector however many names it holds.
TNameList::TNameList(const std::vector<std::string>& Names)
{
    for (const std::string& name : Names) push_back(name);
}

void TNameList::push_back(std::string_view Name)
{
    text_.append(Name);
    ends_.push_back(text_.size());
}

std::string_view TNameList::View(size_t k) const
{
    // Name k runs from where name k-1 ends (0 for the first) to ends_[k]: for "ab" then "c", ends_
    // holds 2, 3, so View(1) is text_[2, 3), "c".
    const size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(text_).substr(begin, ends_[k] - begin);
}

void TNameList::ShrinkToFit()
{
    text_.shrink_to_fit();
    ends_.shrink_to_fit();
}
