#pragma once

// Object name "Form1".

#include <QDialog>

class QPushButton;
class QTableView;
class RecordsetModel;

// The usage-time log of every user, for the super administrator to look at and clear.
// Shown modally by the main window.
class UsageLogDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UsageLogDialog(QWidget* parent = nullptr);

    QTableView* grid() const { return m_grid; }

private:
    void loadGrid();
    void onClear();

    QPushButton* m_command1 = nullptr;
    QTableView* m_grid = nullptr;
    RecordsetModel* m_model = nullptr;
};
