// The controls of the "More Options" tab, one per row of MoreOptions() and made
// from it: a check box, a drop-down list or a number box, each with its caption
// and a line on what it does; and their values to and from TMoreValues.
#pragma once

#include <functional>
#include <vector>

#include "job/MoreOptions.h"

class QObject;
class QWidget;

// Fills Sheet with the rows' controls, showing the defaults; gives the controls
// in row order.
std::vector<QWidget*> BuildMoreOptionControls(QWidget* Sheet);

TMoreValues MoreOptionValues(const std::vector<QWidget*>& Controls);
// A value an option does not take shows its default.
void ShowMoreOptionValues(const std::vector<QWidget*>& Controls, const TMoreValues& Values);

// Calls Changed, in Context, whenever one of the controls changes its value.
void WhenMoreOptionChanges(const std::vector<QWidget*>& Controls, QObject* Context,
                           const std::function<void()>& Changed);
