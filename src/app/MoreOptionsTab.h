// The controls of the "More Options" tab, made from the rows of an option table
// (MoreOptions() in the window) that have a caption: a check box, a drop-down
// list, a number box or a text box, each with its caption and the row's line on
// what it does; and their values to and from TMoreValues.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "job/MoreOptions.h"

class QObject;
class QWidget;

// Fills Sheet with the controls of Rows, showing the defaults. Gives one entry
// per row, in row order: the row's control, or null for a row not on the tab.
std::vector<QWidget*> BuildMoreOptionControls(QWidget* Sheet, const std::vector<TMoreOption>& Rows);

// The controls' values; a row without a control keeps its value in Others.
TMoreValues MoreOptionValues(const std::vector<TMoreOption>& Rows,
                             const std::vector<QWidget*>& Controls, const TMoreValues& Others);
// A value an option does not take shows its default.
void ShowMoreOptionValues(const std::vector<TMoreOption>& Rows,
                          const std::vector<QWidget*>& Controls, const TMoreValues& Values);

// The first control holding a value its row does not take (a text box can hold
// any), with what the row accepts; {nullptr, ""} when every value is taken.
std::pair<QWidget*, std::string> RefusedMoreOption(const std::vector<TMoreOption>& Rows,
                                                   const std::vector<QWidget*>& Controls);

// Calls Changed, in Context, whenever one of the controls changes its value.
void WhenMoreOptionChanges(const std::vector<QWidget*>& Controls, QObject* Context,
                           const std::function<void()>& Changed);
