#pragma once

// The theme's icons are found only once the system's icon folders are searched and a theme is
// named: offscreen and in bare sessions Qt has neither. Done once per process; the program
// does it at start, and the viewer module, which sees nothing of the program, makes sure of it
// itself (it compiles this file in).
void FindIconTheme();
