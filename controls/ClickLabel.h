#pragma once

#include <QLabel>

class QMouseEvent;

// A label that acts as a small button: a left click on it emits clicked(). It shows the
// pointing hand, so that the user can tell it reacts.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(const QString& text = QString(), QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
