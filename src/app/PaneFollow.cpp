// A log pane that follows its end; see PaneFollow.h.
#include "app/PaneFollow.h"

#include <QPlainTextEdit>
#include <QScrollBar>

void FollowPaneEnd(QPlainTextEdit* Pane)
{
    QScrollBar* bar = Pane->verticalScrollBar();
    // The bar announces a new range before it clamps its value to it, so the value
    // still tells whether the pane was at the end of the old range. Every way a
    // reader moves a pane (wheel, bar, End, Page Down) stops at the maximum
    // itself; scrolling up leaves the value below it, and the pane stays.
    QObject::connect(bar, &QScrollBar::rangeChanged, Pane,
                     [bar, last = bar->maximum()](int, int maximum) mutable {
                         const bool atEnd = bar->value() >= last;
                         last = maximum;
                         if (atEnd) bar->setValue(maximum);
                     });
}
