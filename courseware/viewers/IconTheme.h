#pragma once

// The theme's icons are found only once the system's icon folders are searched and a theme is
// named: offscreen and in bare sessions Qt has neither. The program does the same for its own
// windows; the viewer module, which sees nothing of the program, makes sure of it itself.
void FindIconTheme();
