#pragma once

#include <QSharedPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class Settings;

// The widgets of the session selector, built in code.
struct Ui_SessionSelector {
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pushButtonNewProject = nullptr;
    QPushButton *pushButtonLastProject = nullptr;

    void setupUi(QWidget *window);
};

// A frameless start window that offers a new session or the last one. The choice is stored in
// the settings and reported by sessionSelected; showing the window focuses the button of the
// stored choice, and closing it chooses that (or "new" without a stored "last"). Main thread.
class SessionSelector : public QWidget {
    Q_OBJECT
public:
    // The settings key of the last choice, "new" or "last".
    static const QString lastSelectionKey;

    Q_INVOKABLE SessionSelector();
    ~SessionSelector() override;

    // Hides the window, stores the choice when there are settings and reports it.
    void select(const QString &selection);

    Ui_SessionSelector ui;
    QSharedPointer<Settings> settings;

signals:
    void sessionSelected(QString selection);

public slots:
    void on_pushButtonNewProject_clicked();
    void on_pushButtonLastProject_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QString storedSelection() const;
};
