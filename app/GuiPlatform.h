#pragma once

#include "core/Seams.h"

// The platform with the window system at hand: files open through the desktop's
// associations.
class GuiPlatform final : public Platform
{
public:
    bool shellOpen(const QString& path) override;
};
