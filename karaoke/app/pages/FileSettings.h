#pragma once

#include <QSharedPointer>
#include <QString>
#include <QWidget>

class QFormLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;
class Settings;
class TrackBase;
namespace toast {
class NoticeStack;
}

// The form of FileSettings, built in code.
struct Ui_FileSettings {
    QVBoxLayout *verticalLayout = nullptr;
    toast::NoticeStack *labelNotice = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *labelDir = nullptr;
    QPushButton *pushButtonLocate = nullptr;
    QPushButton *pushButtonTraverse = nullptr;
    QFormLayout *formLayout = nullptr;
    QLabel *label = nullptr;
    QLabel *labelTracksFound = nullptr;
    QPushButton *pushButtonFailures = nullptr;
    QTreeWidget *treeFailures = nullptr;

    void setupUi(QWidget *FileSettings);
};

// The song directory part of the settings page: shows the directory and the track count or
// scan progress, chooses another directory (and scans it) and starts a rescan; lists the files
// the last scan could not read. Main thread only.
class FileSettings : public QWidget {
    Q_OBJECT
public:
    explicit FileSettings(QWidget *parent = nullptr);
    ~FileSettings() override;

    void configure(QSharedPointer<TrackBase> trackBase, QSharedPointer<Settings> settings);
    // A warning notice with the text as title; an empty text removes it.
    void setNotice(const QString &text);

    Ui_FileSettings *ui = nullptr;

signals:
    void trackLocationChanged();

public slots:
    void invoked();
    void traverse();
    void locate();
    void onSyncProgress(int total, int partial, int parsed, int failed);
    // Lists (or hides) the files the last scan could not read, with their reasons.
    void showFailures(bool show);

private:
    void refresh();

    QSharedPointer<TrackBase> trackBase;
    QSharedPointer<Settings> settings;
    QString tracksDir;
};
