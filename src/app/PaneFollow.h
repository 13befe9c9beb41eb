// Keeps a log pane's newest line in view while lines arrive. Qt settles a plain
// text pane's scroll range only as it lays the text out, and its own "make the
// cursor visible" stops short of the range's end by the document's bottom margin,
// so a pane left to Qt ends a line short of its bottom at some fonts and heights.
#pragma once

class QPlainTextEdit;

// From now on, whenever Pane's scroll range changes (a line added, text laid out
// later, the pane resized, hidden or shown, its font changed) while the pane was
// at the end of its range, the pane is put at the end of the new range. A pane
// the reader has scrolled up stays where it is until it is scrolled back to the
// end.
void FollowPaneEnd(QPlainTextEdit* Pane);
