// Keeps a log pane's newest line in view while lines arrive. Qt settles a plain
// text pane's scroll range only as it lays the text out, and its own "make the
// cursor visible" stops short of the range's end by the document's bottom margin,
// so a pane left to Qt ends a line above its bottom on some fonts and sizes.
#pragma once

class QPlainTextEdit;

// From now on, whenever Pane's scroll range changes (a line added, text laid out
// later, the pane resized or its font changed) while the end of its text was in
// view, the pane is put back at the end of its range. A pane the reader has
// scrolled up stays where it is until it is scrolled back to the end.
void FollowPaneEnd(QPlainTextEdit* Pane);
