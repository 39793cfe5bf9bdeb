#pragma once

// Marks the caption of every window now open with the banner text, once.
void AppendBanner();
