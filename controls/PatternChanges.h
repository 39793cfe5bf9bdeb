#pragma once

// Tells the open windows that the file patterns of the kinds of material were changed in the
// program, so that an import window or a player lists its files by the new ones at once.

#include <QObject>

class PatternChanges final : public QObject
{
    Q_OBJECT

public:
    static PatternChanges& instance();

Q_SIGNALS:
    void changed();

private:
    PatternChanges() = default;
};
