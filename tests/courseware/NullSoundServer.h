#pragma once

// A sound server of the test's own whose only output is a null sink: sound "plays" through a
// real audio output at real speed, where CI machines have no sound card and a developer's
// speakers stay quiet. The server is this process's child in a folder of its own, and goes
// with it even when the test dies.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class NullSoundServer
{
public:
    NullSoundServer() = default;
    ~NullSoundServer();
    NullSoundServer(const NullSoundServer&) = delete;
    NullSoundServer& operator=(const NullSoundServer&) = delete;

    // Starts the server and points this process's sound output (PULSE_SERVER) at it; call it
    // before anything opens an audio device. Returns why it could not, or an empty text.
    QString start();
    void stop();

private:
    QTemporaryDir m_folder;
    QProcess m_server;
};
