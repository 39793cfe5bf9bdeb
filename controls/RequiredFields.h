#pragma once

class QWidget;

// Required boxes of a window: the text boxes (line edits) and TextInput controls whose
// dynamic property "Tag" is "1" must not be empty. They are looked at in the window's
// control order (its children depth first, in the order they were made); a line edit
// inside a TextInput belongs to that control and is not looked at by itself. The first empty
// one is reported, gets the focus, and the result is false; else true.
bool CheckRequiredFields(QWidget* window);
