#pragma once

class QWidget;

// Keeps a window above every window that is not itself kept on top, without moving or
// resizing it.
void SetWindowTopmost(QWidget* window);

// Centred across the screen, at a quarter of the free height from the top.
void PlaceAtUpperQuarter(QWidget* window);

// Shows a window that may be hidden or minimized and brings it to the front.
void ShowAndRaise(QWidget* window);

// Centred on its owner window (its parent's window), or on the screen without one.
void CenterOnOwner(QWidget* window);

class QAbstractButton;

// Gives a button the access key Alt+letter without changing its caption: the program's
// captions are Chinese words with no letter to underline, and stay exactly as they are. The
// key is told in the button's tool tip.
void SetAccessKey(QAbstractButton* button, char letter);
