#pragma once

// Marks the caption of every window now open with the banner text, once.
void AppendBanner();

// Where a window should stand: centred across, and at a quarter of the free height from the top.
class QWidget;
void PlaceAtUpperQuarter(QWidget* window);
