#pragma once

// A video or a sound with its controls: the picture (or, for a sound, its name), a play and
// pause button, the position to seek with and the time, and the volume.

#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTimer;
class VideoPicture;

class MediaPane final : public QWidget
{
    Q_OBJECT

public:
    explicit MediaPane(QWidget* parent = nullptr);
    ~MediaPane() override;

    // Starts playing the file. sound: the file's type says it has no picture, so its name
    // stands in the picture's place until the player finds a picture after all.
    void play(const QString& path, bool sound);
    // Stops and forgets the file.
    void stop();
    // Plays when paused or stopped, pauses when playing; nothing without a file.
    void togglePlayback();
    // Whether the pane shows the video's picture (else the name of a sound).
    bool showsPicture() const;

Q_SIGNALS:
    // The file is loaded and plays (once for each file).
    void loaded();
    // The file cannot be played (once for each file): why, in a few words for the user, and
    // the player's own account of it.
    void failed(const QString& reason, const QString& detail);
    // A frame of the video has been painted on the screen.
    void framePainted();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startPlayer();
    void disposePlayer();
    void loadingStalled();
    bool playing() const;
    void showPosition(qint64 position);
    void showPlaybackState();
    void showPictureOrName();

    // A player of its own for each file: what the media framework still reports about the
    // file before goes nowhere.
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QStackedWidget* m_screen;
    VideoPicture* m_picture;
    QWidget* m_soundCard;
    QLabel* m_soundName;
    QPushButton* m_playButton;
    QSlider* m_position;
    QLabel* m_time;
    QSlider* m_volume;
    QString m_path;
    // Now and then the media framework loses the error of a damaged file and stays loading
    // for ever, more often right after another player has gone; a new player reports it.
    QTimer* m_stallTimer;
    int m_attempts = 0;
    bool m_sound = false;
    bool m_loadedReported = false;
    bool m_failureReported = false;
    // Hidden by the window while playing (another file shown in another viewer): it goes on
    // when shown again. Minimising the window does not pause it.
    bool m_pausedByHide = false;
};
